/*
 * A modal dialog for choosing a name from a table of names, with add, delete and rename (double
 * click) through the ListaNomi flows. Scegli binds the recordset, loads the layout and the list,
 * preselects the row of the given ID and runs the dialog. It returns the chosen ID as text, or
 * empty text when the dialog was closed without choosing. Form_Unload then saves the layout and
 * drops the recordset, and from then on the handlers do nothing.
 */
#include "SceltaNomi.h"

#include <QPushButton>
#include <QRegularExpression>

#include "ListSupport.h"
#include "Ini.h"
#include "Recordset.h"
#include "modUtilityFile.h"
#include "modVerificaTesto.h"

namespace {
// Minimum size in twips, for the layout helpers and the resize check.
constexpr int MinWidth = 4980;
constexpr int MinHeight = 5000;
}  // namespace

SceltaNomi::SceltaNomi(const QString& name, const QString& header, const TabellaNomi& tabella, QWidget* parent)
    : QDialog(parent), tabella_(tabella) {
    setObjectName(name);
    setModal(true);
    lv_ = new KeyedList(QStringLiteral("lv"), {header}, true, this);
    pic_ = ButtonBar::create(this);
    ButtonBar::add(pic_, QStringLiteral("cmdAggiungi"), QStringLiteral("&Aggiungi"), [this] { cmdAggiungi_Click(); });
    ButtonBar::add(pic_, QStringLiteral("cmdElimina"), QStringLiteral("&Elimina"), [this] { cmdElimina_Click(); });
    ButtonBar::add(pic_, QStringLiteral("cmdChiudi"), QStringLiteral("&Chiudi"), [this] { cmdChiudi_Click(); });
    ButtonBar::add(pic_, QStringLiteral("cmdSeleziona"), QStringLiteral("&Seleziona"), [this] { cmdSeleziona_Click(); });
    // Wrapped like the buttons, so an error in the rename flow shows as the procedure's message
    // box.
    connect(lv_, &QTreeWidget::itemDoubleClicked, this,
            [this] { eseguiGestore(QStringLiteral("lv_DblClick"), [this] { lv_DblClick(); }); });
}

SceltaNomi::~SceltaNomi() = default;

QString SceltaNomi::Scegli(const QString& ID, Recordset& rs) {
    rs_ = &rs;
    QString result;
    eseguiGestore(QStringLiteral("Form_Load ") + objectName(), [this] { Form_Load(); });
    // Reset after loading, so only a Seleziona during this run counts.
    Selezionato = false;
    // Only 1 to 10 digits with optional spaces. " 42 " selects "K42", while "" or "abc" leaves
    // nothing preselected. A 10-digit value beyond 32 bits finds no row and selects nothing.
    static const QRegularExpression whole(QRegularExpression::anchoredPattern(QStringLiteral("\\s*[0-9]{1,10}\\s*")));
    if (whole.match(ID).hasMatch()) lv_->selectKey(QStringLiteral("K") + QString::number(ID.trimmed().toLongLong()));
    exec();
    if (Selezionato && lv_->selectedRow()) {
        try {
            // IDRiga refuses a key that is not "K" with a 32-bit number, and the result then stays
            // empty.
            result = QString::number(IDRiga(lv_->selectedKey()));
        } catch (...) {
            result.clear();
        }
    }
    // Runs after every exec, chosen or not, so the layout is saved on each close.
    Form_Unload();
    return result;
}

void SceltaNomi::Form_Load() {
    loaded_ = true;
    WidgetLayout me(this);
    Ini& ini = editorIni();
    CaricaPosizioneForm(ini, me, MinWidth, MinHeight, 200, 200);
    CaricaColonneListView(ini, me, *lv_, true);
    CaricaLista();
}

void SceltaNomi::Form_Unload() {
    // The flag makes the layout save happen once per load.
    if (!loaded_) return;
    loaded_ = false;
    eseguiGestore(QStringLiteral("Form_Unload ") + objectName(), [this] {
        WidgetLayout me(this);
        Ini& ini = editorIni();
        SalvaPosizioneForm(ini, me, true);
        SalvaColonneListView(ini, me, *lv_, true);
    });
    rs_ = nullptr;
}

void SceltaNomi::CaricaLista() {
    if (rs_) CaricaListaNomi(*lv_, *rs_, tabella_);
}

void SceltaNomi::cmdAggiungi_Click() {
    if (rs_) AggiungiNome(*lv_, *rs_, tabella_);
}

void SceltaNomi::cmdElimina_Click() {
    if (rs_) EliminaNome(*lv_, *rs_, tabella_);
}

void SceltaNomi::cmdChiudi_Click() { done(QDialog::Rejected); }

void SceltaNomi::cmdSeleziona_Click() {
    Selezionato = true;
    done(QDialog::Accepted);
}

void SceltaNomi::lv_DblClick() {
    if (!rs_) return;
    // dopoRinomina runs only when a name was actually changed.
    if (auto changed = RinominaNome(*lv_, *rs_, tabella_)) dopoRinomina(*changed);
}

void SceltaNomi::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    WidgetLayout me(this);
    DimensioneMinima(me, MinHeight, MinWidth);
    layoutControls();
}

void SceltaNomi::layoutControls() {
    using EditorTwips::toPixels;
    const int barHeight = toPixels(ButtonBar::HeightTwips);
    pic_->setGeometry(0, height() - barHeight, width(), barHeight);
    // The list sits 30 twips from the left and 60 from the top. It gets the height less 60 twips
    // above and below and the bar, and the width less 30 twips on each side.
    const int listHeight = std::max(0, height() - toPixels(120) - barHeight);
    const int listWidth = std::max(0, width() - toPixels(60));
    lv_->setGeometry(toPixels(30), toPixels(60), listWidth, listHeight);
    // The single column fills the list less 60 twips, stored back in twips. A dialog 5000 twips
    // wide gives a list of about 4940 and a column of about 4880.
    lv_->setColumnWidth(0, double(EditorTwips::fromPixels(std::max(0, listWidth - toPixels(60)))));
}
