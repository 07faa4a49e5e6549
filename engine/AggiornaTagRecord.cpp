#include "AggiornaTagRecord.h"

#include "AppError.h"
#include "MessageService.h"
#include "Recordset.h"
#include "Tag.h"

namespace {

// Column conversions: Null fails where the row must have a value, or gives the stated default.
QVariant required(const Recordset& rs, const QString& column) {
    const QVariant v = rs.Field(column);
    if (v.isNull()) throw AppError(94, QStringLiteral("Utilizzo non valido di Null"));
    return v;
}

qint32 toInt32(const QVariant& v) {
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    if (!ok) {
        const double d = v.toDouble(&ok);
        if (!ok) throw AppError(AppError::TypeMismatch, QStringLiteral("Tipo non corrispondente"));
        if (d < -2147483648.5 || d >= 2147483647.5)
            throw AppError(AppError::Overflow, QStringLiteral("Overflow"));
        return static_cast<qint32>(qRound64(d));
    }
    if (n < INT32_MIN || n > INT32_MAX) throw AppError(AppError::Overflow, QStringLiteral("Overflow"));
    return static_cast<qint32>(n);
}

double toDouble(const QVariant& v) {
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok) throw AppError(AppError::TypeMismatch, QStringLiteral("Tipo non corrispondente"));
    return d;
}

bool toBool(const QVariant& v) { return toDouble(v) != 0; }

}  // namespace

void AggiornaTagRecord(Recordset& rs, Tag& tag) {
    try {
        tag.setID_Tag(toInt32(required(rs, QStringLiteral("ID_Tag"))));
        tag.setNome(required(rs, QStringLiteral("Nome")).toString());
        tag.setVirtuale(toBool(required(rs, QStringLiteral("Virtuale"))));
        const QVariant descrizione = rs.Field(QStringLiteral("Descrizione"));
        tag.setDescrizione(descrizione.isNull() ? QString() : descrizione.toString());
        tag.setID_Categoria(toInt32(required(rs, QStringLiteral("ID_Categoria"))));
        tag.setID_UdM(toInt32(required(rs, QStringLiteral("ID_UdM"))));
        tag.setID_UdMTot(toInt32(required(rs, QStringLiteral("ID_UdMTot"))));
        tag.setFattoreUdM(toDouble(required(rs, QStringLiteral("FattoreUdM"))));
        const QVariant sqr = rs.Field(QStringLiteral("SQR"));
        tag.setRadice(sqr.isNull() ? false : toBool(sqr));
        if (!tag.Virtuale()) {
            const QVariant item = rs.Field(QStringLiteral("StrItemOPC"));
            tag.setStrItemOPC(item.isNull() ? QString() : item.toString());
            tag.setMin(toDouble(required(rs, QStringLiteral("Min"))));
            tag.setMax(toDouble(required(rs, QStringLiteral("Max"))));
            tag.setSMin(toDouble(required(rs, QStringLiteral("SMin"))));
            tag.setSMax(toDouble(required(rs, QStringLiteral("SMax"))));
            const QVariant k = rs.Field(QStringLiteral("FunzioneK"));
            tag.setFunzioneK(k.isNull() ? 0 : toInt32(k));
            for (qint16 i = 1; i <= 3; ++i) {
                const QVariant c = rs.Field(QStringLiteral("TagComp") + QString::number(i));
                tag.setTagComp(i, c.isNull() ? -1 : toInt32(c));
            }
            for (qint16 i = 1; i <= 3; ++i) {
                const QVariant c = rs.Field(QStringLiteral("ConstComp") + QString::number(i));
                tag.setConstComp(i, c.isNull() ? 0.0 : toDouble(c));
            }
            tag.setTCamp(toInt32(required(rs, QStringLiteral("TCamp"))));
        } else {
            tag.AggiornaTagVirtuale();
        }
    } catch (const AppError& e) {
        showStandardError(QStringLiteral("AggiornaTagRecord"), e);
    }
}
