/*
 * Shows one tag's sheet: the stored properties read from the rsTagsTesto recordset, its OPC or
 * virtual parameters, and its live and period values. AggiornaForm must be given the Tag first. It
 * fills the stored texts, shows either the OPC frame or the virtual frame, sets up the buttons and
 * does an immediate refresh. After that, a one-second timer copies the Tag's current values and
 * flags into the value boxes and the coloured state boxes. The enable button toggles the Tag
 * directly, and the edit button opens the modal editor and then has the main tree reselect the
 * tag.
 */
#include "frmVisualizzaTag.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolTip>
#include <QVBoxLayout>

#include "AppError.h"
#include "DataStore.h"
#include "EditorSupport.h"
#include "FunzioniCompensazione.h"
#include "MainWindowLink.h"
#include "MessageService.h"
#include "Recordset.h"
#include "frmEditTag.h"
#include "modADODB.h"
#include "modKEYID.h"
#include "objTimer.h"

using namespace editors;

namespace {
// Minimum sheet size in twips, divided by 15 to give pixels: 638 × 526.
constexpr int MinWidthTwips = 9570;
constexpr int MinHeightTwips = 7890;

// Three decimals with the locale's decimal separator and no grouping: 1234.5 gives "1234.500"
// (with a comma in a comma locale).
QString formato(double v) {
    QLocale l;
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    return l.toString(v, 'f', 3);
}

// A null field shows as empty; doubles go through numberText, and any other type through its
// string form.
QString testo(const QVariant& v) {
    if (v.isNull()) return {};
    if (v.typeId() == QMetaType::Double) return numberText(v);
    return v.toString();
}

QLabel* didascalia(const QString& text, QWidget* parent, const QString& name = {}) {
    auto* l = new QLabel(text, parent);
    if (!name.isEmpty()) l->setObjectName(name);
    return l;
}

// A value box: asks for the width of its whole text but may get less, down to its minimum; a text
// that does not fit ends in "…" and shows whole in the tool tip. text() is always the whole text.
class Campo final : public QLabel {
public:
    // Horizontally Preferred with a custom minimum hint, so a layout can shrink the box from its
    // text width down to minWidth and no further.
    Campo(QWidget* parent, int minWidth) : QLabel(parent), minWidth_(minWidth) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    QSize minimumSizeHint() const override { return {minWidth_, QLabel::minimumSizeHint().height()}; }
    // True when the whole text needs more pixels than the area where QLabel draws it, as computed
    // by spazio.
    bool tagliato() const { return fontMetrics().horizontalAdvance(text()) > spazio().width(); }

protected:
    void paintEvent(QPaintEvent* event) override {
        // Text that fits is painted by QLabel unchanged. Cut text is painted here with the same
        // frame, alignment and colours, ending in an ellipsis.
        if (!tagliato()) {
            QLabel::paintEvent(event);
            return;
        }
        QPainter p(this);
        drawFrame(&p);
        const QRect r = spazio();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, r.width());
        style()->drawItemText(&p, r, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
    }
    bool event(QEvent* e) override {
        // The tool tip is handled here only when none is set explicitly. It shows the whole text
        // only while the text is cut, and the event is consumed in both cases.
        if (e->type() == QEvent::ToolTip && toolTip().isEmpty()) {
            if (tagliato())
                QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), text(), this);
            else
                QToolTip::hideText();
            return true;
        }
        return QLabel::event(e);
    }

private:
    // Where the text goes: inside the margin, less the indent that a framed label keeps on the
    // side it is aligned to (as QLabel places it).
    QRect spazio() const {
        // Starts from the contents less the margin on every side.
        QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
        // An explicit indent is used as it is. With the default negative indent, a framed label
        // keeps half an "x" width less the margin: a 7 px "x" and margin 0 give 3 px.
        const int rientro =
            indent() >= 0
                ? indent()
                : (frameWidth() > 0 ? fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - margin() : 0);
        if (rientro > 0) {
            // The indent applies only to the side the text is aligned to, after right-to-left
            // layout mirroring.
            const Qt::Alignment a = QStyle::visualAlignment(layoutDirection(), alignment());
            if (a & Qt::AlignLeft) r.setLeft(r.left() + rientro);
            if (a & Qt::AlignRight) r.setRight(r.right() - rientro);
        }
        return r;
    }

    int minWidth_;
};
}  // namespace

// Makes a sunken, framed value box with the base background, whose width may shrink to minWidth.
QLabel* frmVisualizzaTag::valore(const QString& name, int minWidth) {
    auto* l = new Campo(this, minWidth);
    l->setObjectName(name);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setAutoFillBackground(true);
    l->setBackgroundRole(QPalette::Base);
    return l;
}

// Makes a fixed 34×16 box that ColoreStato fills red or green through its Window colour.
QLabel* frmVisualizzaTag::scatola(const QString& name) {
    auto* l = new QLabel(this);
    l->setObjectName(name);
    l->setFrameShape(QFrame::Box);
    l->setFixedSize(34, 16);
    l->setAutoFillBackground(true);
    return l;
}

frmVisualizzaTag::frmVisualizzaTag(QWidget* parent)
    : ViewWindow(QStringLiteral("frmVisualizzaTag"), QStringLiteral("Tag"), parent) {
    // The sheet cannot be made smaller than this. Below its layouts' needs, the scroll area adds
    // scroll bars.
    setMinimumSize(MinWidthTwips / 15, MinHeightTwips / 15);
    // Two rows of frames: the stored properties beside the live values, the OPC or virtual
    // parameters beside the period's results. Each row shares its width on its own, so the sheet
    // needs no more than its widest row; below that it scrolls rather than cut its texts.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("scrFoglio"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Resizable so the sheet fills the viewport when there is room, and scrolls only when the
    // viewport is smaller than the sheet's minimum.
    scroll->setWidgetResizable(true);
    auto* foglio = new QWidget(scroll);
    foglio->setObjectName(QStringLiteral("foglio"));
    scroll->setWidget(foglio);
    corpo()->addWidget(scroll, 1);
    auto* righe = new QVBoxLayout(foglio);
    righe->setContentsMargins(0, 0, 0, 0);
    auto* sopra = new QHBoxLayout;
    auto* sotto = new QHBoxLayout;
    righe->addLayout(sopra);
    righe->addLayout(sotto);

    // Stored properties.
    fraTag_ = new QGroupBox(QStringLiteral("  Parametri della Tag  "), this);
    fraTag_->setObjectName(QStringLiteral("fraTag"));
    auto* g = new QGridLayout(fraTag_);
    // Each caption is paired with the address of the member that receives its value box, so the
    // loop both creates and stores the six boxes.
    const std::pair<const char*, QLabel**> comuni[] = {
        {"Nome Tag:", &lblNome_},
        {"Descrizione:", &lblDescrizione_},
        {"Categoria:", &lblCategoria_},
        {"Unità di Misura:", &lblUdM_},
        {"Unità di Misura Totalizzazione:", &lblUdMTot_},
        {"Fattore Moltiplicativo:", &lblFattoreUdM_},
    };
    const char* nomiComuni[] = {"lblNome", "lblDescrizione", "lblCategoria", "lblUdM", "lblUdMTot", "lblFattoreUdM"};
    // Six rows of caption and value. Column 1 takes all extra width.
    for (int i = 0; i < 6; ++i) {
        *comuni[i].second = valore(QString::fromLatin1(nomiComuni[i]));
        g->addWidget(didascalia(QString::fromUtf8(comuni[i].first), fraTag_), i, 0);
        g->addWidget(*comuni[i].second, i, 1);
    }
    g->setColumnStretch(1, 1);
    // Stretch 1 beside fraIstantanei's 0, so the properties frame takes the spare width of the top
    // row.
    sopra->addWidget(fraTag_, 1, Qt::AlignTop);

    fraOPC_ = new QGroupBox(QStringLiteral("  Parametri OPC  "), this);
    fraOPC_->setObjectName(QStringLiteral("fraOPC"));
    g = new QGridLayout(fraOPC_);
    const std::pair<const char*, QLabel**> opc[] = {
        {"Item OPC:", &lblItemOPC_},
        {"Valore Minimo OPC:", &lblMin_},
        {"Valore Massimo OPC:", &lblMax_},
        {"Valore Minimo Scalato:", &lblSMin_},
        {"Valore Massimo Scalato:", &lblSMax_},
        {"Estrazione di Radice:", &lblSQR_},
        {"Tempo Campionamento:", &lblTCamp_},
        {"Funzione di Comp.:", &lblNomeFunzione_},
    };
    const char* nomiOPC[] = {"lblItemOPC", "lblMin", "lblMax", "lblSMin", "lblSMax", "lblSQR", "lblTCamp", "lblNomeFunzione"};
    // Item OPC takes row 0 across columns 1 to 3. Then three rows pair Min/Max, SMin/SMax and
    // SQR/TCamp. The function name spans row 4, and rows 5 to 7 hold the three parameter and
    // constant pairs.
    int r = 0;
    g->addWidget(didascalia(QString::fromUtf8(opc[0].first), fraOPC_), r, 0);
    lblItemOPC_ = valore(QString::fromLatin1(nomiOPC[0]));
    g->addWidget(lblItemOPC_, r++, 1, 1, 3);
    // i takes the values 1, 3 and 5, placing entries i and i+1 side by side on one row.
    for (int i = 1; i < 7; i += 2) {
        *opc[i].second = valore(QString::fromLatin1(nomiOPC[i]), 45);
        *opc[i + 1].second = valore(QString::fromLatin1(nomiOPC[i + 1]), 45);
        g->addWidget(didascalia(QString::fromUtf8(opc[i].first), fraOPC_), r, 0);
        g->addWidget(*opc[i].second, r, 1);
        g->addWidget(didascalia(QString::fromUtf8(opc[i + 1].first), fraOPC_), r, 2);
        g->addWidget(*opc[i + 1].second, r++, 3);
    }
    g->addWidget(didascalia(QString::fromUtf8(opc[7].first), fraOPC_), r, 0);
    lblNomeFunzione_ = valore(QString::fromLatin1(nomiOPC[7]));
    g->addWidget(lblNomeFunzione_, r++, 1, 1, 3);
    // AggiornaForm later replaces these captions with the compensation function's own names for
    // the parameters and constants.
    for (int i = 0; i < 3; ++i) {
        const QString n = QString::number(i + 1);
        lblPar_[i] = didascalia(QStringLiteral("Parametro %1:").arg(n), fraOPC_, QStringLiteral("lblPar(%1)").arg(n));
        lblTagComp_[i] = valore(QStringLiteral("lblTagComp(%1)").arg(n), 45);
        lblConst_[i] = didascalia(QStringLiteral("Costante %1:").arg(n), fraOPC_, QStringLiteral("lblConst(%1)").arg(n));
        lblConstComp_[i] = valore(QStringLiteral("lblConstComp(%1)").arg(n), 45);
        // The component's labels can be long: they wrap rather than widen the sheet.
        lblPar_[i]->setWordWrap(true);
        lblConst_[i]->setWordWrap(true);
        g->addWidget(lblPar_[i], r, 0);
        g->addWidget(lblTagComp_[i], r, 1);
        g->addWidget(lblConst_[i], r, 2);
        g->addWidget(lblConstComp_[i], r++, 3);
    }
    g->setColumnStretch(1, 1);
    g->setColumnStretch(3, 1);
    sotto->addWidget(fraOPC_, 1, Qt::AlignTop);

    fraVirtuale_ = new QGroupBox(QStringLiteral("  Parametri Tag Virtuale  "), this);
    fraVirtuale_->setObjectName(QStringLiteral("fraVirtuale"));
    g = new QGridLayout(fraVirtuale_);
    // Header row: for each of the four groups, "Tag" and "Parametro" sit over the group's second
    // and third columns.
    for (int c = 0; c < 4; ++c) {
        g->addWidget(didascalia(QStringLiteral("Tag"), fraVirtuale_), 0, c * 3 + 1);
        g->addWidget(didascalia(QStringLiteral("Parametro"), fraVirtuale_), 0, c * 3 + 2);
    }
    // 24 entries in 6 rows of 4 groups, each group three columns wide (number, tag, parameter).
    // Entry 6 (i = 5) goes to row 2 and columns 3 to 5.
    for (int i = 0; i < 24; ++i) {
        const QString n = QString::number(i + 1);
        lblVir_[i] = didascalia(n, fraVirtuale_, QStringLiteral("lblVir(%1)").arg(n));
        lblVir_[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        lblVir_[i]->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        lblTagVir_[i] = valore(QStringLiteral("lblTagVir(%1)").arg(n), 55);
        lblParam_[i] = valore(QStringLiteral("lblParam(%1)").arg(n), 40);
        const int row = 1 + i / 4, col = (i % 4) * 3;
        g->addWidget(lblVir_[i], row, col);
        g->addWidget(lblTagVir_[i], row, col + 1);
        g->addWidget(lblParam_[i], row, col + 2);
    }
    sotto->addWidget(fraVirtuale_, 1, Qt::AlignTop);

    // Live values and flags.
    fraIstantanei_ = new QGroupBox(QStringLiteral("   Valori Istantanei   "), this);
    fraIstantanei_->setObjectName(QStringLiteral("fraIstantanei"));
    g = new QGridLayout(fraIstantanei_);
    lblValoreOPC_ = valore(QStringLiteral("lblValoreOPC"));
    lblValore_ = valore(QStringLiteral("lblValore"));
    lblValore_K_ = valore(QStringLiteral("lblValore_K"));
    r = 0;
    // The three live values are right-aligned and span both flag columns below them.
    for (auto [caption, label] : {std::pair{"Valore Item OPC:", lblValoreOPC_}, std::pair{"Valore Scalato:", lblValore_},
                                  std::pair{"Valore Compensato:", lblValore_K_}}) {
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        g->addWidget(didascalia(QString::fromUtf8(caption), fraIstantanei_), r, 0);
        g->addWidget(label, r++, 1, 1, 2);
    }
    // Column headings for the flag rows: the uncompensated flags sit in column 1 and the
    // compensated ones in column 2.
    auto* non = didascalia(QStringLiteral("NON\nCompensato"), fraIstantanei_);
    auto* comp = didascalia(QStringLiteral("Compensato"), fraIstantanei_);
    non->setAlignment(Qt::AlignCenter);
    comp->setAlignment(Qt::AlignCenter | Qt::AlignBottom);
    g->addWidget(non, r, 1);
    g->addWidget(comp, r++, 2);
    shpFL_ = scatola(QStringLiteral("shpFL"));
    shpFRInf_ = scatola(QStringLiteral("shpFRInf"));
    shpFRSup_ = scatola(QStringLiteral("shpFRSup"));
    shpFL_K_ = scatola(QStringLiteral("shpFL_K"));
    shpFRInf_K_ = scatola(QStringLiteral("shpFRInf_K"));
    shpFRSup_K_ = scatola(QStringLiteral("shpFRSup_K"));
    // Each row pairs a flag's uncompensated and compensated state boxes, in the order
    // tmrAggiorna_Timer colours them.
    const std::tuple<const char*, QLabel*, QLabel*> flags[] = {
        {"Fuori Linea:", shpFL_, shpFL_K_},
        {"Fuori Range Inferiore:", shpFRInf_, shpFRInf_K_},
        {"Fuori Range Superiore:", shpFRSup_, shpFRSup_K_},
    };
    for (const auto& [caption, a, b] : flags) {
        g->addWidget(didascalia(QString::fromUtf8(caption), fraIstantanei_), r, 0);
        g->addWidget(a, r, 1, Qt::AlignCenter);
        g->addWidget(b, r++, 2, Qt::AlignCenter);
    }
    // Stretch 0, so this frame keeps its natural width and the properties frame grows instead.
    sopra->addWidget(fraIstantanei_, 0, Qt::AlignTop);

    fraPeriodo_ = new QGroupBox(QStringLiteral("   Valori Periodo   "), this);
    fraPeriodo_->setObjectName(QStringLiteral("fraPeriodo"));
    g = new QGridLayout(fraPeriodo_);
    shpStatoFL_ = scatola(QStringLiteral("shpStatoFL"));
    shpStatoFRInf_ = scatola(QStringLiteral("shpStatoFRInf"));
    shpStatoFRSup_ = scatola(QStringLiteral("shpStatoFRSup"));
    r = 0;
    // Period flags fill rows 0 to 2, then the mean, minimum and maximum fill rows 3 to 5.
    for (auto [caption, box] : {std::pair{"Fuori Linea:", shpStatoFL_}, std::pair{"Fuori Range Inferiore:", shpStatoFRInf_},
                                std::pair{"Fuori Range Superiore:", shpStatoFRSup_}}) {
        g->addWidget(didascalia(QString::fromUtf8(caption), fraPeriodo_), r, 0);
        g->addWidget(box, r++, 1, Qt::AlignLeft);
    }
    lblValoreMedia_ = valore(QStringLiteral("lblValoreMedia"), 45);
    lblMinPeriodo_ = valore(QStringLiteral("lblMinPeriodo"), 45);
    lblMaxPeriodo_ = valore(QStringLiteral("lblMaxPeriodo"), 45);
    for (auto [caption, label] : {std::pair{"Valore Medio:", lblValoreMedia_}, std::pair{"Valore Minimo:", lblMinPeriodo_},
                                  std::pair{"Valore Massimo:", lblMaxPeriodo_}}) {
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        g->addWidget(didascalia(QString::fromUtf8(caption), fraPeriodo_), r, 0);
        g->addWidget(label, r++, 1);
    }
    sotto->addWidget(fraPeriodo_, 0, Qt::AlignTop);

    auto* buttons = new QHBoxLayout;
    cmdEnable_ = new QPushButton(this);
    cmdEnable_->setObjectName(QStringLiteral("cmdEnable"));
    cmdApplica_ = new QPushButton(QStringLiteral("&Modifica"), this);
    cmdApplica_->setObjectName(QStringLiteral("cmdApplica"));
    cmdApplica_->setToolTip(QStringLiteral("Apre la finestra di dialogo per modificare le proprietà della Tag"));
    buttons->addStretch(1);
    buttons->addWidget(cmdEnable_);
    buttons->addWidget(cmdApplica_);
    // The trailing stretch keeps the frames and buttons at the top when the sheet is taller than
    // its content.
    righe->addLayout(buttons);
    righe->addStretch(1);
    connect(cmdEnable_, &QPushButton::clicked, this, [this] { cmdEnable_Click(); });
    connect(cmdApplica_, &QPushButton::clicked, this, [this] { cmdApplica_Click(); });

    tmrAggiorna_ = new objTimer(this);
    tmrAggiorna_->setObjectName(QStringLiteral("tmrAggiorna"));
    // Refreshes every 1000 ms. It runs from construction, but each tick does nothing until
    // AggiornaForm has given a Tag.
    tmrAggiorna_->setInterval(1000);
    connect(tmrAggiorna_, &objTimer::Timer, this, [this] { tmrAggiorna_Timer(); });
    tmrAggiorna_->setEnabled(true);
    // Hidden until AggiornaForm shows the frame that matches the tag type.
    fraVirtuale_->setVisible(false);
}

// Stops the timer first, so no tick runs while the view is being destroyed.
frmVisualizzaTag::~frmVisualizzaTag() { tmrAggiorna_->setEnabled(false); }

void frmVisualizzaTag::AggiornaForm(Tag* tag) {
    // The pointer is stored even when null, and a null stops the timer refresh. With a null tag
    // the rest of the sheet keeps its previous texts.
    tag_ = tag;
    if (!tag) return;
    setTitolo(QStringLiteral("Tag - ") + tag->Nome());
    idTag_ = tag->ID_Tag();
    virtuale_ = tag->Virtuale();
    // Restores the virtual frame's number captions and empties its parameter boxes before this
    // tag's entries are written.
    for (int i = 0; i < 24; ++i) {
        lblVir_[i]->setText(QString::number(i + 1));
        lblParam_[i]->clear();
    }
    DataEnvironment& de = DE();
    Recordset& rs = de.rsTagsTesto();
    ApriRs(rs);
    fraOPC_->setVisible(!virtuale_);
    fraVirtuale_->setVisible(virtuale_);
    bool trovato = false;
    // Searches from the first record for this tag's ID. An empty or unopened recordset counts as
    // not found.
    if (rs.isOpen() && rs.RecordCount() > 0) {
        rs.MoveFirst();
        rs.Find(QStringLiteral("ID_Tag = ") + QString::number(idTag_));
        trovato = !rs.Eof();
    }
    // If the tag's record is missing, an error is shown, the recordset is closed, and the buttons
    // and live values are not set up.
    if (!trovato) {
        messageService().msgBox(QStringLiteral("Record non trovato!"), MsgBox::Exclamation, QStringLiteral("Errore!"));
        ChiudiRs(rs);
        return;
    }
    auto f = [&rs](const char* name) { return rs.Field(QString::fromLatin1(name)); };
    lblNome_->setText(testo(f("Nome")));
    lblDescrizione_->setText(testo(f("Descrizione")));
    lblCategoria_->setText(testo(f("Categoria")));
    lblUdM_->setText(testo(f("UdM")));
    lblUdMTot_->setText(testo(f("UdMTot")));
    lblFattoreUdM_->setText(testo(f("FattoreUdM")));
    lblItemOPC_->setText(testo(f("StrItemOPC")));
    lblMin_->setText(testo(f("Min")));
    lblMax_->setText(testo(f("Max")));
    lblSMin_->setText(testo(f("SMin")));
    lblSMax_->setText(testo(f("SMax")));
    // A null SQR shows empty, any nonzero value "Sì", and zero "No".
    lblSQR_->setText(f("SQR").isNull() ? QString() : (f("SQR").toInt() != 0 ? QStringLiteral("Sì") : QStringLiteral("No")));
    lblTCamp_->setText(testo(f("TCamp")));
    lblNomeFunzione_->setText(testo(f("NomeFunzione")));
    // A null function number is treated as 0 when the compensation function's names and counts are
    // looked up.
    funzioneK_ = f("FunzioneK").isNull() ? 0 : f("FunzioneK").toInt();
    for (int i = 0; i < 3; ++i) {
        const QString n = QString::number(i + 1);
        lblTagComp_[i]->setText(testo(rs.Field(QStringLiteral("TagComp") + n)));
        lblConstComp_[i]->setText(testo(rs.Field(QStringLiteral("ConstComp") + n)));
    }
    if (!virtuale_) {
        const FunzioniCompensazione& fk = funzioniCompensazione();
        const QStringList nomiPar = fk.NomiParametri(funzioneK_);
        const QStringList nomiConst = fk.NomiCostanti(funzioneK_);
        // The counts are clamped to the three rows on the sheet: a function reporting 5 parameters
        // enables 3, and a negative count enables none.
        const int n = std::clamp<int>(fk.NumeroParametri(funzioneK_), 0, 3);
        const int m = std::clamp<int>(fk.NumeroCostanti(funzioneK_), 0, 3);
        // An enabled row shows its value framed, with the function's name as caption. A disabled
        // row loses its frame and background, and its caption falls back to the default number.
        auto riga = [](QLabel* caption, QLabel* value, bool on, const QString& label, const QString& spento) {
            value->setEnabled(on);
            value->setAutoFillBackground(on);
            value->setFrameShape(on ? QFrame::Panel : QFrame::NoFrame);
            caption->setText(on ? label : spento);
            caption->setEnabled(on);
        };
        for (int i = 0; i < 3; ++i) {
            const QString n1 = QString::number(i + 1);
            // If the name list is shorter than the count, the enabled row gets an empty caption.
            riga(lblPar_[i], lblTagComp_[i], i < n, i < nomiPar.size() ? nomiPar.at(i) : QString(),
                 QStringLiteral("Parametro ") + n1);
            riga(lblConst_[i], lblConstComp_[i], i < m, i < nomiConst.size() ? nomiConst.at(i) : QString(),
                 QStringLiteral("Costante ") + n1);
        }
    } else {
        // Called with the tag's ID before rsTagVir is read, which then yields the component rows.
        de.TagVir(idTag_);
        Recordset& vir = de.rsTagVir();
        if (vir.RecordCount() > 0) {
            for (vir.MoveFirst(); !vir.Eof(); vir.MoveNext()) {
                const int numero = vir.Field(QStringLiteral("Numero")).toInt();
                // Numero counts from 1: component 7 goes to index 6. Numbers outside 1 to 24 are
                // skipped.
                if (numero < 1 || numero > 24) continue;
                lblTagVir_[numero - 1]->setText(vir.Field(QStringLiteral("NomeTag")).toString());
                lblParam_[numero - 1]->setText(testo(vir.Field(QStringLiteral("Parametro"))));
            }
        }
        ChiudiRs(vir);
    }
    ChiudiRs(rs);
    AggiornaPulsanti();
    // Runs one refresh at once, so the live values appear without waiting for the first tick.
    tmrAggiorna_Timer();
}

// Red when the flag is set, green otherwise. The palette is left untouched when the colour already
// matches, so the one-second refresh does not repaint unchanged boxes.
void frmVisualizzaTag::ColoreStato(QLabel* box, bool flag) {
    const QColor c = flag ? QColor(255, 0, 0) : QColor(0, 255, 0);
    QPalette p = box->palette();
    if (p.color(QPalette::Window) == c) return;
    p.setColor(QPalette::Window, c);
    box->setPalette(p);
}

void frmVisualizzaTag::tmrAggiorna_Timer() {
    if (!tag_) return;
    guarded(QStringLiteral("tmrAggiorna_Timer"), [this] {
        // Every value and flag is read from the Tag object in memory, not from the database.
        const Tag& t = *tag_;
        lblValoreOPC_->setText(formato(t.ValoreOPC()));
        lblValore_->setText(formato(t.Valore()));
        lblValore_K_->setText(formato(t.Valore_K()));
        ColoreStato(shpFL_, t.FL());
        ColoreStato(shpFRInf_, t.FRInf());
        ColoreStato(shpFRSup_, t.FRSup());
        ColoreStato(shpFL_K_, t.FL_K());
        ColoreStato(shpFRInf_K_, t.FRInf_K());
        ColoreStato(shpFRSup_K_, t.FRSup_K());
        ColoreStato(shpStatoFL_, t.StatoFL());
        ColoreStato(shpStatoFRInf_, t.StatoFRInf());
        ColoreStato(shpStatoFRSup_, t.StatoFRSup());
        lblValoreMedia_->setText(formato(t.ValoreMedia()));
        lblMinPeriodo_->setText(formato(t.MinPeriodo()));
        lblMaxPeriodo_->setText(formato(t.MaxPeriodo()));
    });
}

void frmVisualizzaTag::AggiornaPulsanti() {
    // Virtual tags have no period frame and no enable button, and their edit button is always
    // enabled.
    fraPeriodo_->setVisible(!virtuale_);
    if (virtuale_) {
        cmdEnable_->setVisible(false);
        cmdApplica_->setVisible(true);
        cmdApplica_->setEnabled(true);
    } else {
        // An OPC tag can be edited only while it is disabled: the edit button is enabled only when
        // the tag is off, and the enable button's text and tip flip with its state.
        const bool on = tag_ && tag_->Enable();
        cmdEnable_->setVisible(true);
        cmdApplica_->setVisible(true);
        cmdEnable_->setText(on ? QStringLiteral("Disa&bilita") : QStringLiteral("A&bilita"));
        cmdEnable_->setToolTip(on ? QStringLiteral("Disabilita la Tag e abilita le modifiche della Tag")
                                  : QStringLiteral("Abilita la Tag e Disabilita le modifiche della Tag"));
        cmdApplica_->setEnabled(!on);
    }
    MainWindowLink* link = mainWindowLink();
    // When the main window forbids edits, both buttons are hidden whatever the tag type. Without a
    // main window they stay as set above.
    if (link && !link->ModificheAbilitate()) {
        cmdEnable_->setVisible(false);
        cmdApplica_->setVisible(false);
    }
}

void frmVisualizzaTag::cmdEnable_Click() {
    guarded(QStringLiteral("cmdEnable_Click"), [this] {
        if (!tag_) return;
        // Flips the Tag's enable flag in memory and relabels the buttons. The timer shows the
        // effect on the flags at its next tick.
        tag_->setEnable(!tag_->Enable());
        AggiornaPulsanti();
    });
}

void frmVisualizzaTag::cmdApplica_Click() {
    bool salvata = false;
    // The ID is copied before the editor runs, because the deferred step captures only the ID and
    // not this view, which the main window may replace.
    const qint32 id = idTag_;
    guarded(QStringLiteral("cmdApplica_Click"), [&] {
        if (!tag_) return;
        frmEditTag editor(window());
        // Opens the modal editor on the current Tag with its own type. Returning true means the
        // changes were saved.
        salvata = editor.EditTag(tag_, tag_->Virtuale());
    });
    if (!salvata) return;
    // The main tree shows a new sheet for the changed tag, replacing this one: after this handler.
    afterHandler(QStringLiteral("cmdApplica_Click"), [id] {
        if (MainWindowLink* link = mainWindowLink()) {
            link->AggiornaTv();
            link->SelezionaNodo(KeyID(id), false);
        }
    });
}
