/*
 * Checks how a Tag turns its OPC item's raw value and quality into scaled values and flags: linear
 * scaling, range clamping, square root, bad paths, compensation through other tags, virtual tags
 * as weighted sums, and the bounds of the indexed properties. Each test sets item values on the
 * EngineWorld, then calls refresh so the group reads them, before a Tag's getters are read. The
 * plain-scaling tests build bare Tag objects, while the compensation and virtual-tag tests add
 * rows to the world and load them, so tags can reach each other by key.
 */
#include <gtest/gtest.h>

#include "EngineState.h"
#include "EngineWorld.h"
#include "FunzioniCompensazione.h"
#include "OPCGroup.h"
#include "SimulationServer.h"
#include "Tag.h"
#include "Tags.h"

// Values read on demand from the OPC item: flags, scaling, square root and compensation.
class TagValue : public testing::Test {
protected:
    // A fixed start instant keeps every test independent of the wall clock.
    EngineWorld world{at("2027-01-10 10:00:00")};

    // The group reads the items at its next update.
    void refresh() { world.group()->update(); }
};

TEST_F(TagValue, ScalingFlagsAndSquareRootFollowTheRawValue) {
    struct Case {
        const char* name;
        bool radice;
        double min, max, smin, smax;
        double raw;
        qint32 quality;
        bool fl, frSup, frInf;
        double valore;
    };
    // Each row gives the raw range (min..max), the scale (smin..smax), the raw value and its
    // quality, then the flags and scaled value expected. For example, "linear offset" takes (70 -
    // 20) / (120 - 20) = 0.5 of the way up the scale 4..20, so 4 + 0.5 * 16 = 12, and "square
    // root" takes sqrt(25 / 100) = 0.5 of 0..10, so 5. Out-of-range raw values clamp to the
    // scale's end and raise FRSup or FRInf. A quality other than 192 raises FL and reads 0.
    const Case cases[] = {
        {"linear", false, 0, 100, 0, 10, 25, 192, false, false, false, 2.5},
        {"linear offset", false, 20, 120, 4, 20, 70, 192, false, false, false, 12},
        {"above range", false, 0, 100, 0, 10, 150, 192, false, true, false, 10},
        {"below range", false, 0, 100, 5, 10, -1, 192, false, false, true, 5},
        {"bad quality", false, 0, 100, 0, 10, 50, 24, true, false, false, 0},
        {"square root", true, 0, 100, 0, 10, 25, 192, false, false, false, 5},
        {"square root at min", true, 0, 100, 3, 10, 0, 192, false, false, false, 3},
        // Rows the editor would refuse: an empty raw range reads the bottom of the scale, an empty
        // scale reads its one value; neither fails or gives a value that is not a number.
        {"min equals max", false, 50, 50, 1, 10, 50, 192, false, false, false, 1},
        {"min equals max with root", true, 50, 50, 1, 10, 50, 192, false, false, false, 1},
        {"smin equals smax", false, 0, 100, 7, 7, 30, 192, false, false, false, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tag tag;
        tag.setMin(c.min);
        tag.setMax(c.max);
        tag.setSMin(c.smin);
        tag.setSMax(c.smax);
        tag.setRadice(c.radice);
        // The item is added and refreshed before the path is set, so by the time the tag resolves
        // its path the item already holds this case's value and quality.
        world.group()->OPCItems().AddItem(QStringLiteral("Tipi.R8"), 1);
        world.set(QStringLiteral("Tipi.R8"), c.raw, c.quality);
        refresh();
        tag.setStrItemOPC(EngineWorld::pathOf(QStringLiteral("Tipi.R8")));
        ASSERT_NE(tag.ItemOPC(), nullptr);
        EXPECT_EQ(tag.FL(), c.fl);
        EXPECT_EQ(tag.FRSup(), c.frSup);
        EXPECT_EQ(tag.FRInf(), c.frInf);
        EXPECT_DOUBLE_EQ(tag.Valore(), c.valore);
        // With no compensation function, Valore_K equals Valore. When the tag is out of line,
        // Valore_K and ValoreOPC both read 0, even though Valore reads 0 there too.
        EXPECT_DOUBLE_EQ(tag.Valore_K(), c.fl ? 0 : c.valore);  // no compensation
        EXPECT_DOUBLE_EQ(tag.ValoreOPC(), c.fl ? 0 : c.raw);
    }
}

TEST_F(TagValue, PathsThatDoNotNameAnItemLeaveTheTagOutOfLine) {
    world.group()->OPCItems().AddItem(QStringLiteral("Tipi.R8"), 1);
    world.set(QStringLiteral("Tipi.R8"), 40);
    refresh();
    const QString ok = EngineWorld::pathOf(QStringLiteral("Tipi.R8"));
    // Each path differs from the good one in one part: no group, an extra segment, another server,
    // a missing group, an item not added, or empty.
    for (const QString& path :
         {QStringLiteral("Vantrel.Simulatore.1\\Tipi.R8"), ok + QStringLiteral("\\x"),
          QStringLiteral("Altro.Server\\G1\\Tipi.R8"), QStringLiteral("Vantrel.Simulatore.1\\G9\\Tipi.R8"),
          QStringLiteral("Vantrel.Simulatore.1\\G1\\Tipi.R4"), QString()}) {
        SCOPED_TRACE(path.toStdString());
        Tag tag;
        tag.setMax(100);
        tag.setSMax(100);
        tag.setStrItemOPC(path);
        EXPECT_EQ(tag.ItemOPC(), nullptr);
        EXPECT_TRUE(tag.FL());
        EXPECT_DOUBLE_EQ(tag.Valore(), 0);
    }
    // Unresolved paths must raise no message, only the FL flag.
    EXPECT_TRUE(world.messages->shown().isEmpty());  // silent failures
}

// GasN is compensated by P and T, which read 4 and 20 within their ranges. Fisso uses a constant,
// Ignoto names a function number that does not exist, and SenzaComp has a function but no
// compensation tags.
TEST_F(TagValue, CompensationUsesTheParameterTagsScaledValues) {
    world.set(QStringLiteral("Impianto.Portate.Gas"), 500);
    world.set(QStringLiteral("Impianto.Pressioni.Linea1"), 4);
    world.set(QStringLiteral("Impianto.Temperature.Mandata"), 20);
    const qint32 p =
        world.addTagRow({.nome = "P", .item = "Impianto.Pressioni.Linea1", .max = 10, .smax = 10});
    const qint32 t = world.addTagRow({.nome = "T",
                                      .item = "Impianto.Temperature.Mandata",
                                      .min = -50,
                                      .max = 150,
                                      .smin = -50,
                                      .smax = 150});
    world.addTagRow({.nome = "GasN",
                     .item = "Impianto.Portate.Gas",
                     .max = 1000,
                     .smax = 1000,
                     .funzioneK = FunzioniCompensazione::GasCondizioniRif,
                     .tagComp = {p, t}});
    world.addTagRow({.nome = "Fisso",
                     .item = "Impianto.Portate.Gas",
                     .max = 1000,
                     .smax = 1000,
                     .funzioneK = FunzioniCompensazione::FattoreFisso,
                     .constComp = {0.5}});
    world.addTagRow(
        {.nome = "Ignoto", .item = "Impianto.Portate.Gas", .max = 1000, .smax = 1000, .funzioneK = 77});
    world.addTagRow({.nome = "SenzaComp",
                     .item = "Impianto.Portate.Gas",
                     .max = 1000,
                     .smax = 1000,
                     .funzioneK = FunzioniCompensazione::GasCondizioniRif});
    world.loadTags();
    refresh();

    Tag& gas = world.tag("GasN");
    EXPECT_DOUBLE_EQ(gas.Valore(), 500);
    EXPECT_NEAR(gas.Valore_K(), 500 * 4.610139386709588, 1e-9);
    EXPECT_FALSE(gas.FL_K());
    EXPECT_DOUBLE_EQ(world.tag("Fisso").Valore_K(), 250);
    // Fisso: 500 * 0.5 = 250. Ignoto: an unknown function gives 0 rather than failing.
    EXPECT_DOUBLE_EQ(world.tag("Ignoto").Valore_K(), 0);  // a function that does not exist
    // Compensation tags that do not exist: out of line through FL_K, never a failure.
    EXPECT_TRUE(world.tag("SenzaComp").FL_K());
    EXPECT_FALSE(world.tag("SenzaComp").FL());
    EXPECT_DOUBLE_EQ(world.tag("SenzaComp").Valore_K(), 0);

    // A compensation tag out of line or out of range passes its flag on to the _K flags only.
    world.set(QStringLiteral("Impianto.Temperature.Mandata"), 20, 0);
    // Pressure 12 exceeds P's max of 10, while the temperature was just set with quality 0. GasN's
    // own item is untouched, so only the _K flags and Valore_K change.
    world.set(QStringLiteral("Impianto.Pressioni.Linea1"), 12);
    refresh();
    EXPECT_FALSE(gas.FL());
    EXPECT_TRUE(gas.FL_K());
    EXPECT_TRUE(gas.FRSup_K());
    EXPECT_FALSE(gas.FRSup());
    EXPECT_DOUBLE_EQ(gas.Valore_K(), 0);
    EXPECT_DOUBLE_EQ(gas.Valore(), 500);

    // The tag's own item out of line: the compensation tags' range flags still reach the _K flags.
    world.set(QStringLiteral("Impianto.Portate.Gas"), 500, 0);
    // -60 is below T's min of -50. P still reads 12 from before, so both FRSup_K and FRInf_K are
    // expected, while the tag's own range flags stay clear.
    world.set(QStringLiteral("Impianto.Temperature.Mandata"), -60);
    refresh();
    EXPECT_TRUE(gas.FL());
    EXPECT_TRUE(gas.FL_K());
    EXPECT_FALSE(gas.FRSup());
    EXPECT_FALSE(gas.FRInf());
    EXPECT_TRUE(gas.FRSup_K());
    EXPECT_TRUE(gas.FRInf_K());
}

TEST_F(TagValue, VirtualTagIsTheWeightedSumOfItsParameters) {
    world.set(QStringLiteral("Impianto.Portate.Acqua"), 30);
    world.set(QStringLiteral("Impianto.Portate.Vapore"), 10);
    const qint32 a = world.addTagRow({.nome = "A", .item = "Impianto.Portate.Acqua"});
    const qint32 b = world.addTagRow({.nome = "B", .item = "Impianto.Portate.Vapore"});
    const qint32 v = world.addTagRow({.nome = "V", .virtuale = true});
    const qint32 vuoto = world.addTagRow({.nome = "Vuoto", .virtuale = true});
    // addParametro's last two arguments are a coefficient and the parameter's Numero. B is added
    // first with Numero 2, yet the key list puts A first because ordering follows Numero.
    world.addParametro(v, b, -1, 2);  // rows out of order: Numero decides
    world.addParametro(v, a, 2, 1);
    world.loadTags();
    refresh();

    Tag& vt = world.tag("V");
    EXPECT_EQ(vt.TCamp(), 5);
    // Slot 0 of the key list is empty, so the parameters sit at the positions given by their
    // Numero. Valore_K = 2 * 30 + (-1) * 10 = 50, while Valore and ValoreOPC read 0 for a virtual
    // tag.
    EXPECT_EQ(vt.KeyTagVirtuali(),
              (QStringList{QString(), "K" + QString::number(a), "K" + QString::number(b)}));
    EXPECT_DOUBLE_EQ(vt.Valore_K(), 2 * 30 - 10);
    EXPECT_DOUBLE_EQ(vt.Valore(), 0);
    EXPECT_DOUBLE_EQ(vt.ValoreOPC(), 0);
    EXPECT_FALSE(vt.FL_K());

    world.set(QStringLiteral("Impianto.Portate.Vapore"), 10, 0);
    world.set(QStringLiteral("Impianto.Portate.Acqua"), 130);
    refresh();
    EXPECT_TRUE(vt.FL());
    EXPECT_TRUE(vt.FL_K());
    EXPECT_TRUE(vt.FRSup());
    // A parameter out of line raises the virtual tag's FL and FL_K. A parameter above its range
    // raises FRSup on the virtual tag itself, which differs from the compensation case.
    EXPECT_DOUBLE_EQ(vt.Valore_K(), 2 * 100);  // B out of line adds 0, A reads SMax

    // A virtual tag with no parameters keeps only the empty slot and reads 0 with every flag
    // clear.
    Tag& vv = world.tag("Vuoto");
    EXPECT_EQ(vv.KeyTagVirtuali().size(), 1);
    EXPECT_DOUBLE_EQ(vv.Valore_K(), 0);
    EXPECT_FALSE(vv.FL_K() || vv.FRSup_K() || vv.FRInf_K());
    (void)vuoto;
}

// Se reaches itself directly and X and Y reach each other. Orfano's two parameters both point at
// A, whose entry is removed below. Each must read out of line with a finite value instead of
// recursing without end.
TEST_F(TagValue, VirtualTagsThatReachThemselvesReadOutOfLineWithoutRecursing) {
    world.set(QStringLiteral("Impianto.Portate.Acqua"), 30);
    const qint32 a = world.addTagRow({.nome = "A", .item = "Impianto.Portate.Acqua"});
    const qint32 self = world.addTagRow({.nome = "Se", .virtuale = true});
    const qint32 x = world.addTagRow({.nome = "X", .virtuale = true});
    const qint32 y = world.addTagRow({.nome = "Y", .virtuale = true});
    const qint32 orfano = world.addTagRow({.nome = "Orfano", .virtuale = true});
    world.addParametro(self, self, 1, 1);
    world.addParametro(x, a, 1, 1);
    world.addParametro(x, y, 1, 2);
    world.addParametro(y, x, 1, 1);
    world.addParametro(orfano, a, 1, 1);
    world.addParametro(orfano, a, 1, 2);
    world.loadTags();
    // A parameter that is not in the collection (here: removed after loading).
    oTags().Remove("K" + QString::number(a));
    world.addTagRow({.nome = "A2", .item = "Impianto.Portate.Acqua"});
    refresh();

    for (const char* name : {"Se", "X", "Y", "Orfano"}) {
        SCOPED_TRACE(name);
        Tag& t = world.tag(name);
        EXPECT_TRUE(t.FL_K());
        EXPECT_TRUE(std::isfinite(t.Valore_K()));
    }
    (void)orfano;
}

// Indices outside 1..3, here 0, 4 and -1, throw AppError from both the getter and the setter.
// Indices 1 and 3 store and read back.
TEST_F(TagValue, IndexedPropertiesAcceptOneToThree) {
    Tag tag;
    for (qint16 bad : {0, 4, -1}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(tag.TagComp(bad), AppError);
        EXPECT_THROW(tag.setConstComp(bad, 1), AppError);
    }
    tag.setTagComp(3, 42);
    tag.setConstComp(1, 0.5);
    EXPECT_EQ(tag.TagComp(3), 42);
    EXPECT_DOUBLE_EQ(tag.ConstComp(1), 0.5);
}
