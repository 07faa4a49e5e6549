// The program as a child process of the test, on a copy of the demonstration plant with a 10 s
// period: a termination signal leaves it as File > Esci does (settings stored, every period counted,
// the virtual tag's pending one included) without asking anything.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <memory>
#include <utility>
#include <unistd.h>

#include "Connection.h"
#include "Ini.h"
#include "Recordset.h"

namespace {

// Reads one number from a database of the plant, or -1 while it cannot be read yet.
double readNumber(const QString& file, const QString& sql) {
    try {
        Connection c;
        c.setFile(file);
        c.setReadOnly(true);
        c.setBusyTimeout(2000);
        Recordset rs;
        rs.setSource(c, SourceKind::Sql, sql, LockType::ReadOnly);
        rs.Open();
        const double v = rs.Eof() ? -1 : rs.Field(0).toDouble();
        rs.Close();
        return v;
    } catch (const std::exception&) {
        return -1;
    }
}

std::string readKey(const QString& file, const QString& section, const QString& key) {
    Ini ini;
    ini.setFile(file);
    ini.setSezione(section);
    return ini.LeggiChiave(key, QStringLiteral("<none>")).toStdString();
}

// The program with a folder of its own (its settings file lies beside it) and the demonstration
// plant; the window layout is not in the configuration file yet.
class Plant {
public:
    explicit Plant(int signalNumber) : signal(signalNumber) {
        const QDir built(QStringLiteral(VANTREL_BIN_DIR));
        bin = dir.filePath("bin");
        config = dir.filePath("impianto");
        QDir().mkpath(bin);
        QDir().mkpath(config);
        for (const char* name : {"Vantrel", "Configurazione.mdb", "Dati.mdb"}) {
            const QString from = built.filePath(QString::fromLatin1(name));
            const QString to = QDir(bin).filePath(QString::fromLatin1(name));
            // A hard link spares copying the program where the folders share a file system.
            if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
                QFile::copy(from, to);
        }
        const QDir demo(built.filePath("demo"));
        for (const QString& f : {QStringLiteral("Configurazione.mdb"), QStringLiteral("Demo.Qcf")})
            QFile::copy(demo.filePath(f), QDir(config).filePath(f));
        QFile::setPermissions(QDir(config).filePath("Configurazione.mdb"),
                              QFile::permissions(QDir(config).filePath("Configurazione.mdb")) | QFile::WriteOwner);
        qvd = QDir(config).filePath("Demo.QVD");
        write(qvd, "[Opzioni]\r\nPeriodoTot=10\r\n");
        write(QDir(bin).filePath("Vantrel.ini"),
              "[Configurazione]\r\nFile=" + qvd.toUtf8() + "\r\nDurataSpash=0\r\n");

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", dir.filePath("home"));  // nothing of the user's own settings
        env.insert("XDG_CONFIG_HOME", dir.filePath("home/.config"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QDir(bin).filePath("Vantrel"), {});
    }

    QString dati() const { return QDir(config).filePath("Dati.mdb"); }
    QString configurazione() const { return QDir(config).filePath("Configurazione.mdb"); }
    double tempoTotale(int idTag) const {
        return readNumber(configurazione(),
                          QStringLiteral("SELECT TempoTotale FROM Totalizzazioni WHERE ID_Tag = %1").arg(idTag));
    }
    double totale(int idTag) const {
        return readNumber(configurazione(),
                          QStringLiteral("SELECT Totalizzazione FROM Totalizzazioni WHERE ID_Tag = %1").arg(idTag));
    }

    static void write(const QString& file, const QByteArray& text) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    const int signal;
    QTemporaryDir dir;
    QString bin, config, qvd;
    QProcess process;
    bool signalled = false;
    double periodiVisti = 0;
    std::pair<double, double> virtualePrima;  // TempoTotale and Totalizzazione just before the signal
};

}  // namespace

TEST(StopSignals, ATerminationSignalLeavesTheProgramAsFileEsciDoes) {
    std::vector<std::unique_ptr<Plant>> plants;
    for (const int s : {SIGTERM, SIGINT, SIGHUP}) plants.push_back(std::make_unique<Plant>(s));
    for (const auto& p : plants) ASSERT_TRUE(p->process.waitForStarted(30000));

    // Each gets its signal as soon as a period is recorded once the virtual tag PotenzaTotale
    // (PotenzaAttiva, ID 6, plus 10.5 times PortataGas, ID 5) has totalled one of its own: it totals
    // the period just recorded 5 s later, so that one is pending when the signal comes.
    QElapsedTimer waited;
    waited.start();
    size_t left = plants.size();
    while (left > 0 && waited.elapsed() < 120'000) {
        for (const auto& p : plants) {
            if (p->signalled || p->process.state() != QProcess::Running) continue;
            const double periodi = readNumber(p->dati(), QStringLiteral("SELECT COUNT(*) FROM PeriodoTot"));
            const bool nuovo = periodi > p->periodiVisti;
            p->periodiVisti = std::max(p->periodiVisti, periodi);
            if (!nuovo || p->tempoTotale(7) < 10) continue;
            p->virtualePrima = {p->tempoTotale(7), p->totale(7)};
            ::kill(pid_t(p->process.processId()), p->signal);
            p->signalled = true;
            --left;
        }
        QThread::msleep(50);  // the child records in real time
    }

    for (const auto& p : plants) {
        SCOPED_TRACE(strsignal(p->signal));
        ASSERT_TRUE(p->signalled) << "no period recorded";
        ASSERT_TRUE(p->process.waitForFinished(60000));
        EXPECT_EQ(p->process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->process.exitCode(), 0);

        // The settings of File > Esci: the configuration file's path, the window, the OPC section.
        EXPECT_EQ(readKey(QDir(p->bin).filePath("Vantrel.ini"), "Configurazione", "File"), p->qvd.toStdString());
        EXPECT_EQ(readKey(p->qvd, "frmMain", "WindowState"), "0");
        EXPECT_NE(readKey(p->qvd, "frmMain", "Width"), "<none>");
        EXPECT_NE(readKey(p->qvd, "OPC", "MainWidth"), "<none>");
        EXPECT_FALSE(QFile::exists(QDir(p->config).filePath("Vantrel.lock"))) << "the configuration was closed";

        // Every recorded period of the parameters in their totals, and the virtual tag's pending
        // period in its own: the last period of the parameters, weighted.
        for (const auto& [nome, id] : {std::pair{"PortataGas", 5}, std::pair{"PotenzaAttiva", 6}}) {
            const double righe = readNumber(p->dati(), QStringLiteral("SELECT COUNT(*) FROM %1").arg(nome));
            EXPECT_GE(righe, 2) << nome;
            EXPECT_EQ(p->tempoTotale(id), 10 * righe) << nome;
        }
        const auto ultimo = [&](const char* nome) {
            return readNumber(p->dati(), QStringLiteral("SELECT Valore FROM %1 ORDER BY Data DESC LIMIT 1").arg(nome));
        };
        const double periodo = 10 * (ultimo("PotenzaAttiva") + 10.5 * ultimo("PortataGas"));
        EXPECT_EQ(p->tempoTotale(7), p->virtualePrima.first + 10);
        EXPECT_NEAR(p->totale(7), p->virtualePrima.second + periodo, 1e-6 * std::abs(p->totale(7)));
    }
}
