#include "frmAbout.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "EMail.h"
#include "KvFile.h"

namespace {
constexpr int TwipsPerPixel = 15;
// Integer division truncates: px(5800) is 386, px(2700) is 180, px(120) is 8.
constexpr int px(int twips) { return twips / TwipsPerPixel; }

// The label is parented, so the dialog owns and deletes it.
QLabel* label(QWidget* parent, const char* name, const QString& text, const QRect& geometry) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(geometry);
    return l;
}

// Only the look of a link; the click is handled in eventFilter.
void makeLink(QLabel* l) {
    QFont f = l->font();
    f.setUnderline(true);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, Qt::blue);
    l->setPalette(p);
    l->setCursor(Qt::PointingHandCursor);
}
}  // namespace

frmAbout::frmAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("frmAbout"));
    setFixedSize(px(5800), px(2700));

    picture_ = new QLabel(this);
    picture_->setObjectName(QStringLiteral("picIcon"));
    picture_->setGeometry(px(120), px(120), px(1140), px(1140));
    picture_->setFrameShape(QFrame::Box);
    picture_->setScaledContents(true);
    QIcon icon = QApplication::windowIcon();
    // Falls back to a standard information icon when the application has no window icon.
    if (icon.isNull()) icon = style()->standardIcon(QStyle::SP_MessageBoxInformation);
    picture_->setPixmap(icon.pixmap(px(1140), px(1140)));

    const int left = px(1500);
    // 386 - 100 - 8 gives a text width of 278.
    const int width = px(5800) - left - px(120);
    lblTitle_ = label(this, "lblTitle", QString(), QRect(left, px(120), width, px(420)));
    QFont big = lblTitle_->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    lblTitle_->setFont(big);
    lblVersion_ = label(this, "lblVersion", QString(), QRect(left, px(600), width, px(300)));

    const int captionWidth = px(1500);
    // Links start at x 200 and are 278 - 100 = 178 wide.
    const int linkLeft = left + captionWidth;
    lblHomePage_ = label(this, "lblHomePage", QStringLiteral("Home Page:"), QRect(left, px(960), captionWidth, px(300)));
    lblWeb_ = label(this, "lblWeb", QStringLiteral("www"), QRect(linkLeft, px(960), width - captionWidth, px(300)));
    lblEmail_ = label(this, "lblEmail", QStringLiteral("Email:"), QRect(left, px(1260), captionWidth, px(300)));
    lblMail_ = label(this, "lblMail", QStringLiteral("mail"), QRect(linkLeft, px(1260), width - captionWidth, px(300)));
    // Kept hidden until fill receives a non-empty mail or web value.
    for (QLabel* l : {lblHomePage_, lblWeb_, lblEmail_, lblMail_}) l->hide();
    for (QLabel* l : {lblWeb_, lblMail_}) {
        makeLink(l);
        // Routes the labels' events to eventFilter.
        l->installEventFilter(this);
    }

    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("linEtched"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    // Spans 386 - 16 = 370 pixels with an 8-pixel margin on each side.
    line->setGeometry(px(120), px(1680), px(5800) - px(240), px(30));

    lblCopyright_ = label(this, "lblCopyright", QString(), QRect(px(120), px(1860), px(4200), px(720)));
    lblCopyright_->setWordWrap(true);
    lblCopyright_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    cmdOK_ = new QPushButton(QStringLiteral("OK"), this);
    cmdOK_->setObjectName(QStringLiteral("cmdOK"));
    // Bottom right with 8-pixel margins: x = 386 - 8 - 84 = 294, y = 180 - 8 - 28 = 144.
    cmdOK_->setGeometry(px(5800) - px(120) - px(1260), px(2700) - px(120) - px(420), px(1260), px(420));
    // Default button; Escape (the cancel key of a dialog) closes the box the same way.
    cmdOK_->setDefault(true);
    connect(cmdOK_, &QPushButton::clicked, this, &QDialog::accept);
}

// An empty mail or web value leaves its row as it was, so a later fill never hides a row shown
// earlier.
void frmAbout::fill(const QString& Title, const QString& LegalCopyright, qint16 Major, qint16 Minor,
                    qint16 Revision, const QString& EMail, const QString& Web) {
    lblVersion_->setText(KvFile::FormatVersion(Major, Minor, Revision));
    lblTitle_->setText(Title);
    setWindowTitle(QStringLiteral(" Informazioni su ") + Title);
    lblCopyright_->setText(LegalCopyright);
    if (!EMail.isEmpty()) {
        lblMail_->setText(EMail);
        lblEmail_->show();
        lblMail_->show();
    }
    if (!Web.isEmpty()) {
        lblWeb_->setText(Web);
        lblHomePage_->show();
        lblWeb_->show();
    }
}

void frmAbout::Visualizza(const QString& Title, const QString& LegalCopyright, qint16 Major, qint16 Minor,
                          qint16 Revision, const QString& EMail, const QString& Web) {
    fill(Title, LegalCopyright, Major, Minor, Revision, EMail, Web);
    // Centred on the owner, or on the screen without one.
    const QRect area = parentWidget() ? parentWidget()->window()->frameGeometry()
                                      : (screen() ? screen()->availableGeometry() : QRect());
    // With no parent and no screen the area is invalid and the box keeps its position; otherwise
    // its centre, (192, 89) in local pixels, lands on the area's centre.
    if (area.isValid()) move(area.center() - rect().center());
    // Blocks until OK, Escape or the close box ends the dialog.
    exec();
}

// Only a left-button release on one of the two link labels is consumed; every other event goes on
// to QDialog.
bool frmAbout::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == lblMail_) {
            EMail::SendEmail(lblMail_->text());
            return true;
        }
        if (watched == lblWeb_) {
            EMail::GotoWeb(lblWeb_->text());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
