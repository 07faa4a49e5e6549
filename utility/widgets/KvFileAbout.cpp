// KvFile's one member that needs a window.
#include <QApplication>
#include <QPointer>

#include "KvFile.h"
#include "frmAbout.h"

void KvFile::ShowAboutForm(const QString& Title, const QString& LegalCopyright, qint16 Major, qint16 Minor,
                           qint16 Revision, const QString& EMail, const QString& Web) {
    // The box belongs to the active window, if any. If the box is destroyed while Visualizza runs,
    // the QPointer is null and the delete does nothing.
    QPointer<frmAbout> box = new frmAbout(QApplication::activeWindow());
    box->Visualizza(Title, LegalCopyright, Major, Minor, Revision, EMail, Web);
    delete box.data();
}
