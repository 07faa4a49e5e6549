/*
 * Checks password hashing, the database password kept in the program settings file, the login
 * dialog and the dialog that sets a new password. PasswordHash is tested on its own first, both
 * for its PBKDF2-SHA256 output and for the salted stored form; any string not in that form is
 * compared as plain text. The dialog tests give frmLogin and frmImpostaLogin a
 * MemoryPasswordTable, so the stored value, the write count and read or write failures are under
 * the test's control. Each test types into line edits by object name, clicks buttons and then
 * reads the scripted message boxes.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>

#include "AppError.h"
#include "DatabasePassword.h"
#include "Main.h"
#include "PasswordHash.h"
#include "PasswordTable.h"
#include "ShellFixture.h"
#include "frmImpostaLogin.h"
#include "frmLogin.h"

namespace {

// Table Password with one row held in memory; can be told to fail.
class MemoryPasswordTable final : public PasswordTable {
public:
    // A nullopt value stands for a row whose password field is null, which the login cases treat
    // apart from an empty string.
    explicit MemoryPasswordTable(std::optional<QString> value) : value_(std::move(value)) {}
    // When fail_ is set, the read throws before returning anything. Otherwise it returns the held
    // value as it is.
    std::optional<QString> read() override {
        if (fail_) throw AppError(3021, QStringLiteral("Nessun record corrente"));
        return value_;
    }
    // A failing write throws before value_ or writes_ change, so a test can check that nothing was
    // stored.
    void write(const QString& stored) override {
        if (fail_) throw AppError(-2147467259, QStringLiteral("Database di sola lettura"));
        value_ = stored;
        ++writes_;
    }
    // Public so that tests can read the stored form directly, for example to check that it is
    // hashed.
    std::optional<QString> value_;
    // When true, both read and write throw AppError.
    bool fail_ = false;
    // Counts only writes that succeeded.
    int writes_ = 0;
};

// Sets the text of the line edit with this object name directly; no key events are sent.
void type(QWidget* dlg, const char* box, const QString& text) {
    dlg->findChild<QLineEdit*>(QString::fromLatin1(box))->setText(text);
}
// QPushButton::click emits clicked synchronously, so the dialog's handler has finished when this
// returns.
void click(QWidget* dlg, const char* button) { dlg->findChild<QPushButton*>(QString::fromLatin1(button))->click(); }

}  // namespace

// Derives a 32-byte key from "password" and "salt" with 1, 2 and 4096 iterations. The lowercase
// hex of each key is compared with the expected string, and the iteration count is printed on a
// mismatch.
TEST(PasswordHash, Pbkdf2MatchesPublishedVectors) {
    struct Case {
        int iterations;
        const char* hex;
    } cases[] = {
        {1, "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
        {2, "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
        {4096, "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PasswordHash::pbkdf2Sha256("password", "salt", c.iterations, 32).toHex(), QByteArray(c.hex))
            << c.iterations;
}

TEST(PasswordHash, StoredFormIsSaltedAndComparedExactly) {
    const QString a = PasswordHash::make(QStringLiteral("Segreta1"), 1000);
    const QString b = PasswordHash::make(QStringLiteral("Segreta1"), 1000);
    // Two stored forms of the same password with the same iteration count must differ, because
    // each one gets a fresh salt.
    EXPECT_NE(a, b) << "each stored form has its own salt";
    EXPECT_FALSE(a.contains(QStringLiteral("Segreta1")));
    EXPECT_TRUE(PasswordHash::isHashed(a));
    EXPECT_TRUE(PasswordHash::matches(QStringLiteral("Segreta1"), a));
    EXPECT_FALSE(PasswordHash::matches(QStringLiteral("segreta1"), a));
    // An empty entry does not match a hashed password.
    EXPECT_FALSE(PasswordHash::matches(QString(), a));

    // Anything that is not the stored form is a password kept in plain text.
    struct Case {
        QString stored;
        QString entry;
        bool match;
    } plain[] = {
        {QStringLiteral("vecchia"), QStringLiteral("vecchia"), true},
        {QStringLiteral("vecchia"), QStringLiteral("Vecchia"), false},
        {QString(), QString(), true},
        {QStringLiteral("pbkdf2-sha256$x$abc$def"), QStringLiteral("pbkdf2-sha256$x$abc$def"), true},
        {QStringLiteral("pbkdf2-sha256$10$!!$??"), QStringLiteral("x"), false},
    };
    // Every case must fail isHashed, including strings that start with "pbkdf2-sha256$" but have a
    // count or parts that do not read as a hash. Such a string then matches only an entry that
    // equals it exactly.
    for (const Case& c : plain) {
        EXPECT_FALSE(PasswordHash::isHashed(c.stored)) << c.stored.toStdString();
        EXPECT_EQ(PasswordHash::matches(c.entry, c.stored), c.match) << c.stored.toStdString();
    }
}

// settings() is the settings file of the fresh shell state that the fixture sets up for each test,
// so every test starts with no database password.
class LoginTest : public ShellFixture {
protected:
    QString settings() const { return shellState().programSettingsFile(); }
};

TEST_F(LoginTest, DatabasePasswordHasNoBuiltInValueAndIsStoredOnlyAsHash) {
    EXPECT_FALSE(DatabasePassword::isSet(settings()));
    EXPECT_FALSE(DatabasePassword::accepts(settings(), QString())) << "no password set: nothing opens the lock";

    // A value written by hand in plain text is not taken as the password.
    writeKey(settings(), "Configurazione", DatabasePassword::Key, "admin");
    EXPECT_FALSE(DatabasePassword::accepts(settings(), "admin"));

    ASSERT_TRUE(DatabasePassword::set(settings(), "Chiave#DB"));
    QFile f(settings());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The raw bytes of the settings file must not contain the password once set has stored it.
    EXPECT_FALSE(f.readAll().contains("Chiave#DB"));
    EXPECT_TRUE(DatabasePassword::accepts(settings(), "Chiave#DB"));
    EXPECT_FALSE(DatabasePassword::accepts(settings(), "chiave#db"));
}

TEST_F(LoginTest, AcceptsTheStoredPasswordInEveryFormAndTheDatabasePassword) {
    // Set before the table so that the last two cases can log in with DbPass whatever the table
    // holds.
    DatabasePassword::set(settings(), "DbPass");
    struct Case {
        const char* name;
        std::optional<QString> stored;
        QString entry;
        bool ok;
    } cases[] = {
        {"hash, right", PasswordHash::make("Turno3", 1000), "Turno3", true},
        {"hash, other case", PasswordHash::make("Turno3", 1000), "turno3", false},
        {"plain, right", QString("vecchia"), "vecchia", true},
        {"plain, wrong", QString("vecchia"), "Vecchia", false},
        {"empty matches empty", QString(""), "", true},
        {"null matches nothing", std::nullopt, "", false},
        {"database password over another", QString("vecchia"), "DbPass", true},
        {"database password over null", std::nullopt, "DbPass", true},
    };
    // Each case gets its own table and dialog, and the message list is cleared so that shown()
    // counts only this case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages->clear();
        MemoryPasswordTable table(c.stored);
        frmLogin dlg(&table, settings());
        dlg.show();
        type(&dlg, "txtPassword", c.entry);
        click(&dlg, "cmdOK");
        EXPECT_EQ(dlg.OK(), c.ok);
        // An accepted entry shows no message and closes the dialog as Accepted. A refused entry
        // shows exactly one exclamation box, keeps the dialog open and empties the password box.
        if (c.ok) {
            EXPECT_TRUE(messages->shown().isEmpty());
            EXPECT_EQ(dlg.result(), QDialog::Accepted);
        } else {
            ASSERT_EQ(messages->shown().size(), 1);
            EXPECT_EQ(messages->shown()[0].text, "Password non valida, riprovare!");
            EXPECT_EQ(messages->shown()[0].style, MsgBox::Exclamation);
            EXPECT_EQ(messages->shown()[0].title, "Login");
            EXPECT_TRUE(dlg.isVisible()) << "a wrong entry never closes the dialog";
            EXPECT_TRUE(dlg.findChild<QLineEdit*>("txtPassword")->text().isEmpty());
        }
    }
}

TEST_F(LoginTest, CancelAfterAWrongEntryAndAnUnreadableTable) {
    MemoryPasswordTable table(QString("giusta"));
    frmLogin dlg(&table, settings());
    dlg.show();
    type(&dlg, "txtPassword", "sbagliata");
    click(&dlg, "cmdOK");
    // Cancel after a refused entry hides the dialog and leaves OK false.
    click(&dlg, "cmdCancel");
    EXPECT_FALSE(dlg.OK());
    EXPECT_FALSE(dlg.isVisible());

    // A table that cannot be read: the error is shown, the entry refused, the database password works.
    DatabasePassword::set(settings(), "DbPass");
    // The same table now throws on read, and a new dialog is opened on it.
    table.fail_ = true;
    messages->clear();
    frmLogin again(&table, settings());
    again.show();
    type(&again, "txtPassword", "giusta");
    click(&again, "cmdOK");
    EXPECT_FALSE(again.OK());
    // The refused entry produces two messages; only the first, which reports the cmdOK_Click
    // error, is checked.
    ASSERT_EQ(messages->shown().size(), 2);
    EXPECT_TRUE(messages->shown()[0].text.startsWith("Errore nella Procedura cmdOK_Click"));
    // In the same dialog the database password is still accepted although the table cannot be
    // read.
    type(&again, "txtPassword", "DbPass");
    click(&again, "cmdOK");
    EXPECT_TRUE(again.OK());
}

TEST_F(LoginTest, SettingAPasswordStoresAFreshHashAndRetiresTheOldOne) {
    MemoryPasswordTable table(QString("vecchia"));
    {
        frmImpostaLogin dlg(&table);
        dlg.show();
        type(&dlg, "txtPassword", "Nuova1");
        // The check box differs only by letter case, so the two entries do not match and nothing
        // may be written.
        type(&dlg, "txtVerifica", "nuova1");
        click(&dlg, "cmdOK");
        ASSERT_EQ(messages->shown().size(), 1);
        EXPECT_EQ(messages->shown()[0].text, "Valori non validi! Riprovare!");
        EXPECT_EQ(messages->shown()[0].title, "Impostazione Password");
        EXPECT_EQ(table.writes_, 0);
        EXPECT_TRUE(dlg.isVisible());
        // After the refusal the boxes keep what was typed.
        EXPECT_EQ(dlg.findChild<QLineEdit*>("txtVerifica")->text(), "nuova1") << "boxes kept as they were";

        type(&dlg, "txtVerifica", "Nuova1");
        click(&dlg, "cmdOK");
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }
    // The table now holds a hashed form that does not contain the new password.
    ASSERT_TRUE(table.value_);
    EXPECT_TRUE(PasswordHash::isHashed(*table.value_));
    EXPECT_FALSE(table.value_->contains("Nuova1"));

    // The old plain password no longer logs in, and the new one does.
    for (auto [entry, ok] : {std::pair{"vecchia", false}, std::pair{"Nuova1", true}}) {
        frmLogin login(&table, settings());
        login.show();
        type(&login, "txtPassword", entry);
        click(&login, "cmdOK");
        EXPECT_EQ(login.OK(), ok) << entry;
    }

    // An empty password is allowed; a failing write keeps the dialog open and stores nothing.
    frmImpostaLogin empty(&table);
    empty.show();
    // OK with both boxes empty stores the form of the empty password, which then matches an empty
    // entry.
    click(&empty, "cmdOK");
    EXPECT_TRUE(PasswordHash::matches(QString(), *table.value_));
    const QString before = *table.value_;
    // With writes failing, the dialog reports the cmdOK_Click error, stays open and leaves the
    // stored value as it was.
    table.fail_ = true;
    messages->clear();
    frmImpostaLogin failing(&table);
    failing.show();
    type(&failing, "txtPassword", "x");
    type(&failing, "txtVerifica", "x");
    click(&failing, "cmdOK");
    EXPECT_TRUE(failing.isVisible());
    ASSERT_EQ(messages->shown().size(), 1);
    EXPECT_TRUE(messages->shown()[0].text.startsWith("Errore nella Procedura cmdOK_Click"));
    EXPECT_EQ(*table.value_, before);
}

// For each case, impostaPasswordDatabase reads from the input stream and writes to the output
// stream. Empty input and a lone newline both return exit code 1 and store nothing; a non-empty
// line returns 0 and stores the password.
TEST_F(LoginTest, AdministratorSetsTheDatabasePasswordFromTheCommandLine) {
    struct Case {
        const char* input;
        int exitCode;
        bool set;
    } cases[] = {{"", 1, false}, {"\n", 1, false}, {"Chiave di rete\n", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // The settings file is removed before each case, so isSet reflects only this case.
        QFile::remove(settings());
        QString in = QString::fromLatin1(c.input);
        QString out;
        QTextStream input(&in);
        QTextStream output(&out);
        EXPECT_EQ(impostaPasswordDatabase(settings(), input, output), c.exitCode);
        EXPECT_EQ(DatabasePassword::isSet(settings()), c.set);
        // The output text must never echo the password that was entered.
        EXPECT_FALSE(out.contains("Chiave di rete")) << "never shown";
    }
    // After the loop, the password from the last case opens the lock.
    EXPECT_TRUE(DatabasePassword::accepts(settings(), "Chiave di rete"));
}
