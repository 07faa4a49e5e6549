/*
 * A totals view with three parts: a title row, a row showing date, time and total days, and a
 * read-only grid filled from a report table through RisultatiModel. Column widths and row height
 * are kept in the configuration file under the view's object name. applicaLayout reads them.
 * Form_Deactivate writes them back when focus leaves the view, when the view is hidden after a
 * change, or before a sibling with the same name is laid out. formattando_ tells resizes made by
 * the code from those made by the user, which set modificato_.
 */
#include "VistaTotali.h"

#include <QApplication>
#include <QBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QTableView>
#include <QTreeWidget>

#include "AppError.h"
#include "EngineState.h"
#include "Ini.h"
#include "MessageService.h"
#include "ShellState.h"
#include "Tag.h"
#include "Tags.h"
#include "Twips.h"
#include "frmMain.h"
#include "modFunzioniData.h"
#include "modKEYID.h"
#include "modPagine.h"
#include "modReport.h"

namespace {

constexpr int LarghezzaPredefinita = 1500;
constexpr int AltezzaPredefinita = 300;

// Falls back to the default when the key is missing or is not a whole number, without any warning.
int leggiIntero(Ini& ini, const QString& chiave, int predefinito) {
    bool ok = false;
    const int v = ini.LeggiChiave(chiave, QString::number(predefinito)).trimmed().toInt(&ok);
    return ok ? v : predefinito;
}

// True when w is contenitore itself or lies anywhere inside it.
bool dentro(const QWidget* w, const QWidget* contenitore) {
    for (; w; w = w->parentWidget())
        if (w == contenitore) return true;
    return false;
}

}  // namespace

VistaTotali::VistaTotali(const QString& name, const QString& etichettaTitolo, const QString& etichettaGiorni,
                         int colonneSalvate, QWidget* parent)
    : ViewWindow(name, QStringLiteral(" Totalizzazione"), parent), colonneSalvate_(colonneSalvate) {
    auto* box = qobject_cast<QVBoxLayout*>(layout());
    // The base puts the title alone on top with a stretch under it; here the title follows its
    // fixed label and the grid takes the rest.
    box->removeWidget(titolo_);
    while (QLayoutItem* item = box->takeAt(0)) delete item;
    titolo_->clear();

    auto* riga1 = new QHBoxLayout;
    auto* fisso = new QLabel(etichettaTitolo, this);
    fisso->setFont(titolo_->font());
    riga1->addWidget(fisso);
    riga1->addWidget(titolo_, 1);
    box->addLayout(riga1);

    auto* riga2 = new QHBoxLayout;
    // Each call adds a caption and a bold value label to the second row, and returns the value
    // label.
    auto etichetta = [this, riga2](const QString& testo, const QString& nome) {
        riga2->addWidget(new QLabel(testo, this));
        auto* l = new QLabel(this);
        l->setObjectName(nome);
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        riga2->addWidget(l);
        riga2->addSpacing(24);
        return l;
    };
    lblData = etichetta(QStringLiteral("Data: "), QStringLiteral("lblData"));
    lblOra = etichetta(QStringLiteral("Ore: "), QStringLiteral("lblOra"));
    lblGiorni = etichetta(QStringLiteral("Giorni Totali: "), etichettaGiorni);
    riga2->addStretch(1);
    box->addLayout(riga2);

    model_ = new RisultatiModel(this);
    fg = new QTableView(this);
    fg->setObjectName(QStringLiteral("fg"));
    fg->setModel(model_);
    fg->setSelectionMode(QAbstractItemView::SingleSelection);
    fg->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fg->setWordWrap(false);
    fg->verticalHeader()->hide();
    fg->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    fg->horizontalHeader()->setHighlightSections(false);
    fg->horizontalHeader()->setStretchLastSection(false);
    box->addWidget(fg, 1);

    connect(fg, &QTableView::doubleClicked, this, [this](const QModelIndex& index) { fg_DblClick(index.row()); });
    connect(fg->horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
        // Resizes made by the code happen while formattando_ is set, so they do not count as user
        // changes.
        if (!formattando_) modificato_ = true;
    });
    // A press on the header activates the view, as a click anywhere in it does.
    connect(fg->horizontalHeader(), &QHeaderView::sectionPressed, fg, [this] { fg->setFocus(); });
    focus_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        // Only a move from inside the view to outside it saves; moves within the view do not.
        if (old && now && dentro(old, this) && !dentro(now, this)) Form_Deactivate();
    });
}

frmMain* VistaTotali::principale() const {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* main = qobject_cast<frmMain*>(w)) return main;
    // Used when the view is not placed inside the main window.
    return finestraPrincipale();
}

// The focus moves while the widget part of the view is torn down; the view must not hear of it then.
VistaTotali::~VistaTotali() {
    disconnect(focus_);
    fg->horizontalHeader()->disconnect(this);
}

QString VistaTotali::testoNodoSelezionato() const {
    frmMain* main = principale();
    // With no main window, or no current tree item, the result is an empty string.
    QTreeWidgetItem* node = main ? main->tv()->currentItem() : nullptr;
    return node ? node->text(0) : QString();
}

QString VistaTotali::chiaveNodoSelezionato() const {
    frmMain* main = principale();
    QTreeWidgetItem* node = main ? main->tv()->currentItem() : nullptr;
    return node ? node->data(0, Qt::UserRole).toString() : QString();
}

void VistaTotali::mostraDataOra(const QString& formatoOra) {
    lblData->setText(QLocale().toString(m_DataOra.date(), QStringLiteral("dddd, dd MMMM yyyy")));
    lblOra->setText(m_DataOra.toString(formatoOra));
    lblGiorni->setText(FormatGiorni(SecondiDaInizioMese(m_DataOra)));
}

bool VistaTotali::giornoCambiato(const QDateTime& adesso) const {
    // A grid that was never filled has no day to compare against.
    if (!m_Riempita.isValid()) return false;
    // Days are shifted back by OraInizioFinestra seconds, so a moment less than that after
    // midnight still belongs to the day before.
    auto giorno = [](const QDateTime& t) { return t.addSecs(-OraInizioFinestra).date(); };
    return giorno(adesso) != giorno(m_Riempita);
}

void VistaTotali::ricaricaGriglia(const QString& tabella, const QVector<RisultatiModel::Colonna>& colonne) {
    QVector<int> larghezze;
    // Widths are taken before the reload and put back after it, so the user's widths survive.
    for (int i = 0; i < model_->columnCount(); ++i) larghezze << fg->columnWidth(i);
    formattando_ = true;
    // An empty list keeps the current columns and only reloads the rows.
    if (!colonne.isEmpty()) model_->setColonne(colonne);
    model_->carica(tabella);
    for (int i = 0; i < larghezze.size() && i < model_->columnCount(); ++i)
        fg->setColumnWidth(i, larghezze[i]);
    formattando_ = false;
}

void VistaTotali::applicaLayout() {
    // A view of the same kind that this one replaces keeps what the user changed in it first.
    if (parentWidget())
        for (VistaTotali* altra : parentWidget()->findChildren<VistaTotali*>(Qt::FindDirectChildrenOnly))
            if (altra != this && altra->modificato_ && altra->objectName() == objectName()) altra->Form_Deactivate();
    // Saving the sibling first means the file read below already holds its widths.
    formattando_ = true;
    Ini& ini = shellState().oIniConfigurazione;
    ini.setSezione(objectName());
    // A column whose width the file does not hold yet (and a column whose width is never kept)
    // is widened to its heading and cells, never narrower than the default: totals grow.
    for (int i = 0; i < model_->columnCount(); ++i) {
        const QString chiave = QStringLiteral("ColWidth%1").arg(i);
        // Only the first colonneSalvate_ columns read a stored width, and only when the key holds
        // some text.
        if (i < colonneSalvate_ && !ini.LeggiChiave(chiave).trimmed().isEmpty()) {
            // Widths are stored in twips: 1500 twips give 100 pixels.
            fg->setColumnWidth(i, Twips::toPixels(leggiIntero(ini, chiave, LarghezzaPredefinita)));
        } else {
            fg->resizeColumnToContents(i);
            // Never narrower than the default width of 100 pixels.
            fg->setColumnWidth(i, std::max(fg->columnWidth(i), Twips::toPixels(LarghezzaPredefinita)));
        }
    }
    // The default of 300 twips gives 20 pixels. The max stops a zero or negative stored value from
    // giving a height below one pixel.
    const int altezza = std::max(1, Twips::toPixels(leggiIntero(ini, QStringLiteral("RowHeight"), AltezzaPredefinita)));
    // Lowers the header's minimum so that small stored heights are really applied.
    fg->verticalHeader()->setMinimumSectionSize(1);
    fg->verticalHeader()->setDefaultSectionSize(altezza);
    // The header row gets the same height as the data rows.
    fg->horizontalHeader()->setFixedHeight(altezza);
    formattando_ = false;
    modificato_ = false;
}

void VistaTotali::Form_Deactivate() {
    Ini& ini = shellState().oIniConfigurazione;
    // With no configuration file open, there is nowhere to save.
    if (ini.File().isEmpty()) return;
    IniBatch batch(ini.File());
    ini.setSezione(objectName());
    for (int i = 0; i < colonneSalvate_ && i < model_->columnCount(); ++i)
        ini.ScriviChiave(QStringLiteral("ColWidth%1").arg(i), QString::number(Twips::fromPixels(fg->columnWidth(i))));
    ini.ScriviChiave(QStringLiteral("RowHeight"), QString::number(Twips::fromPixels(fg->verticalHeader()->defaultSectionSize())));
    batch.commit();
    modificato_ = false;
}

void VistaTotali::hideEvent(QHideEvent* event) {
    // Replaced by another view: the user went elsewhere, which is a deactivation.
    if (modificato_) Form_Deactivate();
    ViewWindow::hideEvent(event);
}

void VistaTotali::fg_DblClick(int row) {
    // Column 1 holds the tag's name. An empty cell, or a row out of range, gives an empty name and
    // nothing happens.
    const QString nome = model_->testo(row, 1);
    if (nome.isEmpty()) return;
    Tag* trovato = nullptr;
    // The first tag with that name is used.
    for (const auto& entry : oTags())
        if (entry.tag->Nome() == nome) {
            trovato = entry.tag.get();
            break;
        }
    frmMain* main = principale();
    if (!trovato || !main) return;
    const QString key = KeyID(trovato->ID_Tag());
    // The tag's view replaces this one: opened once the double click has been handled.
    QMetaObject::invokeMethod(
        main,
        [main, key] {
            // The queued lambda holds main and the key, not this view, which may already be gone
            // when it runs.
            try {
                // If no tree item carries the key, the selection is left unchanged.
                for (QTreeWidgetItemIterator it(main->tv()); *it; ++it)
                    if ((*it)->data(0, Qt::UserRole).toString() == key) {
                        main->tv()->setCurrentItem(*it);
                        main->tv_Click();
                        return;
                    }
            } catch (const AppError& e) {
                // Errors from opening the tag's view are shown here, because after the queued call
                // no caller is left to catch them.
                showStandardError(QStringLiteral("fg_DblClick"), e);
            }
        },
        Qt::QueuedConnection);
}
