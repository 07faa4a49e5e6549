#include "KvFile.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "AppError.h"

QString KvFile::FormatVersion(qint16 Major, qint16 Minor, qint16 Revision) {
    // Minor with at least two digits, the sign before them.
    const QString minor = QStringLiteral("%1").arg(qAbs(qint32(Minor)), 2, 10, QLatin1Char('0'));
    QString text = QStringLiteral("Versione ") + QString::number(Major) + u'.' +
                   (Minor < 0 ? QStringLiteral("-") : QString()) + minor;
    if (Revision != -1) text += QStringLiteral("   Rev. ") + QString::number(Revision);
    return text;
}

namespace {
bool isSeparator(QChar c) { return c == u'\\' || c == u'/'; }

// Length of the part of a path that is never shortened: "C:\" or "C:/", else the leading separators.
qsizetype rootLength(const QString& path) {
    if (path.size() >= 3 && path[0].isLetter() && path[1] == u':' && isSeparator(path[2])) return 3;
    qsizetype n = 0;
    while (n < path.size() && isSeparator(path[n])) ++n;
    return n;
}
}  // namespace

QString KvFile::ShortPath(const QString& sPath, qint16 iMaxLen) {
    if (sPath.size() <= iMaxLen) return sPath;
    const qsizetype root = rootLength(sPath);
    QString head = sPath.left(root);
    QString tail = sPath.mid(root);
    qsizetype from = root;
    while (head.size() + tail.size() > iMaxLen) {
        qsizetype sep = -1;
        for (qsizetype i = from; i < sPath.size(); ++i) {
            if (isSeparator(sPath[i])) {
                sep = i;
                break;
            }
        }
        if (sep < 0) break;
        // Each dropped folder leaves "..." and the separator that followed it.
        head += QStringLiteral("...") + sPath[sep];
        tail = sPath.mid(sep + 1);
        from = sep + 1;
    }
    return head + tail;
}

bool KvFile::FileExists(const QString& Filename) {
    if (Filename.isEmpty()) return false;
    const QFileInfo info(Filename);
    const QString pattern = info.fileName();
    const QString folder = info.path();
    const auto isWild = [](const QString& s) { return s.contains(u'*') || s.contains(u'?'); };
    if (pattern.isEmpty() || isWild(folder)) return false;
    if (!isWild(pattern)) return info.isFile() && !info.isHidden();
    const QDir dir(folder);
    if (!dir.exists()) return false;
    // QDir::Files without Hidden and System: ordinary visible files (and links to them) only.
    return !dir.entryList({pattern}, QDir::Files).isEmpty();
}

qint16 KvFile::SoloNumeri(qint16 KeyAscii) {
    const bool digit = KeyAscii >= '0' && KeyAscii <= '9';
    if (digit || KeyAscii == 46 || KeyAscii == 13 || KeyAscii == 8) return KeyAscii;
    return 0;
}

namespace {
bool greater(const QVariant& a, const QVariant& b) {
    const QPartialOrdering order = QVariant::compare(a, b);
    if (order == QPartialOrdering::Unordered) {
        throw AppError(AppError::TypeMismatch, QStringLiteral("Tipo non corrispondente"));
    }
    return order == QPartialOrdering::Greater;
}
}  // namespace

void KvFile::ArraySort(QVariant& Arr) {
    if (Arr.typeId() == QMetaType::QStringList) {
        QStringList list = Arr.toStringList();
        std::stable_sort(list.begin(), list.end(), [](const QString& a, const QString& b) { return b > a; });
        Arr = list;
        return;
    }
    if (Arr.typeId() != QMetaType::QVariantList) return;
    QVariantList list = Arr.toList();
    // Values of one kind (numbers, or one type) compare with each other: checking each against the
    // first finds a mismatch before anything moves, so a failure leaves Arr as it was.
    for (qsizetype i = 1; i < list.size(); ++i) greater(list[0], list[i]);
    std::stable_sort(list.begin(), list.end(), [](const QVariant& a, const QVariant& b) { return greater(b, a); });
    Arr = list;
}
