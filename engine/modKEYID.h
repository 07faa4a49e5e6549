#pragma once
// Keys of tree nodes, list rows and the Tags collection: a prefix and the decimal ID.
// "K" tag (or listed row), "Cat" category, "Pag" page totals, "PagM" monthly report, "Sche" schedule.
// The inverses skip a fixed number of characters without checking the prefix; text that is not a
// 32-bit whole number there fails with a type-mismatch (13) or overflow (6) AppError.

#include <QString>

QString KeyID(qint32 ID);
QString KeyCat(qint32 ID);
QString KeyPag(qint32 ID);
QString KeyPagM(qint32 ID);
QString KeySche(qint32 ID);

qint32 IDKey(const QString& Key);
qint32 IDKeyCat(const QString& Key);
qint32 IDKeyPag(const QString& Key);
qint32 IDKeyPagM(const QString& Key);
qint32 IDKeySche(const QString& Key);
