/*
 * Builds keys as a prefix followed by the decimal ID, and gets the ID back by dropping as many
 * leading characters as the prefix has.
 */
#include "modKEYID.h"

#include "WholeNumber.h"

QString KeyID(qint32 ID) { return QStringLiteral("K") + QString::number(ID); }
QString KeyCat(qint32 ID) { return QStringLiteral("Cat") + QString::number(ID); }
QString KeyPag(qint32 ID) { return QStringLiteral("Pag") + QString::number(ID); }
QString KeyPagM(qint32 ID) { return QStringLiteral("PagM") + QString::number(ID); }
QString KeySche(qint32 ID) { return QStringLiteral("Sche") + QString::number(ID); }

// The count skipped matches each prefix's length: for example, "Cat12".mid(3) gives "12", which
// becomes 12; a "PagM" key passed to IDKeyPag leaves "M…", which is not a number.
qint32 IDKey(const QString& Key) { return wholeNumberFromText(Key.mid(1)); }
qint32 IDKeyCat(const QString& Key) { return wholeNumberFromText(Key.mid(3)); }
qint32 IDKeyPag(const QString& Key) { return wholeNumberFromText(Key.mid(3)); }
qint32 IDKeyPagM(const QString& Key) { return wholeNumberFromText(Key.mid(4)); }
qint32 IDKeySche(const QString& Key) { return wholeNumberFromText(Key.mid(4)); }
