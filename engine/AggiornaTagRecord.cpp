/*
 * Reads a tag's properties from the current recordset row, column by column, through setters
 * wrapped so that a failing column is recorded and the next one is still read. Each column's
 * lambda converts with the helpers below, which throw AppError on Null, on a wrong type or on
 * overflow. Reading collects those failures, flags whether any of them affects the measurement,
 * and builds one combined AppError. LeggiTagRecord returns that error, and AggiornaTagRecord shows
 * it.
 */
#include "AggiornaTagRecord.h"

#include <QStringList>

#include "AppError.h"
#include "MessageService.h"
#include "Recordset.h"
#include "Tag.h"

namespace {

// Column conversions: Null fails where the row must have a value, or gives the stated default.
QVariant required(const Recordset& rs, const QString& column) {
    const QVariant v = rs.Field(column);
    // Null is refused only through this helper; columns that have a default test isNull themselves
    // before converting.
    if (v.isNull()) throw AppError(94, QStringLiteral("Utilizzo non valido di Null"));
    return v;
}

qint32 toInt32(const QVariant& v) {
    bool ok = false;
    // The integer conversion is tried first; only a value it refuses, such as the text "3.6",
    // takes the floating path, where qRound64 gives 4.
    const qlonglong n = v.toLongLong(&ok);
    if (!ok) {
        const double d = v.toDouble(&ok);
        if (!ok) throw AppError(AppError::TypeMismatch, QStringLiteral("Tipo non corrispondente"));
        // The bounds sit half a unit outside the qint32 range, so 2147483647.4 still rounds to
        // 2147483647, while 2147483647.5 or 1e10 throws Overflow.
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

// Any non-zero number is true; text that is not a number throws TypeMismatch instead of being read
// as false.
bool toBool(const QVariant& v) { return toDouble(v) != 0; }

// The columns read so far that failed, and whether the measurement depends on one of them.
class Reading {
public:
    Reading(const Recordset& rs) : rs_(rs) {}

    template <typename Set>
    void column(const QString& name, bool measurement, Set set) {
        // The setter is reached only after its conversion succeeded, so a failing column leaves
        // the tag's previous value in place.
        try {
            set(rs_, name);
        } catch (const AppError& e) {
            fail(QStringLiteral("colonna ") + name, e, measurement);
        }
    }
    // what: the part of the row, "colonna TCamp".
    void fail(const QString& what, const AppError& e, bool measurement) {
        // Only the first failure keeps its number; every failure adds its description to the list.
        if (!first_) first_ = e;
        failures_ << what + QStringLiteral(": ") + e.Description();
        measurementFailed_ |= measurement;
    }
    bool measurementFailed() const { return measurementFailed_; }
    std::optional<AppError> result(const Tag& tag) const {
        if (!first_) return std::nullopt;
        // Nome is the value the tag holds after the read, which is the previous name when the Nome
        // column itself failed.
        const QString which = tag.Nome().isEmpty() ? QStringLiteral("Tag con ID_Tag %1").arg(tag.ID_Tag())
                                                   : QStringLiteral("Tag \"%1\"").arg(tag.Nome());
        return AppError(first_->Number(),
                        which + QStringLiteral(", ") + failures_.join(QStringLiteral("; ")));
    }

private:
    const Recordset& rs_;
    std::optional<AppError> first_;
    QStringList failures_;
    bool measurementFailed_ = false;
};

}  // namespace

std::optional<AppError> LeggiTagRecord(Recordset& rs, Tag& tag) {
    Reading r(rs);
    // Columns the measurement depends on pass misura, so their failure marks the row incomplete;
    // descrizione columns are only reported.
    const bool misura = true, descrizione = false;
    r.column(QStringLiteral("ID_Tag"), misura,
             [&](const Recordset& rs, const QString& c) { tag.setID_Tag(toInt32(required(rs, c))); });
    r.column(QStringLiteral("Nome"), misura,
             [&](const Recordset& rs, const QString& c) { tag.setNome(required(rs, c).toString()); });
    // Virtuale is read before SQR and before the branch below, and both test tag.Virtuale(); if
    // this column fails, the tag's previous value decides both.
    r.column(QStringLiteral("Virtuale"), misura,
             [&](const Recordset& rs, const QString& c) { tag.setVirtuale(toBool(required(rs, c))); });
    r.column(QStringLiteral("Descrizione"), descrizione, [&](const Recordset& rs, const QString& c) {
        const QVariant v = rs.Field(c);
        tag.setDescrizione(v.isNull() ? QString() : v.toString());
    });
    r.column(QStringLiteral("ID_Categoria"), descrizione,
             [&](const Recordset& rs, const QString& c) { tag.setID_Categoria(toInt32(required(rs, c))); });
    r.column(QStringLiteral("ID_UdM"), descrizione,
             [&](const Recordset& rs, const QString& c) { tag.setID_UdM(toInt32(required(rs, c))); });
    r.column(QStringLiteral("ID_UdMTot"), descrizione,
             [&](const Recordset& rs, const QString& c) { tag.setID_UdMTot(toInt32(required(rs, c))); });
    r.column(QStringLiteral("FattoreUdM"), descrizione,
             [&](const Recordset& rs, const QString& c) { tag.setFattoreUdM(toDouble(required(rs, c))); });
    // SQR matters to the measurement only for a non-virtual tag; Null reads as false.
    r.column(QStringLiteral("SQR"), !tag.Virtuale(), [&](const Recordset& rs, const QString& c) {
        const QVariant v = rs.Field(c);
        tag.setRadice(v.isNull() ? false : toBool(v));
    });
    if (!tag.Virtuale()) {
        r.column(QStringLiteral("StrItemOPC"), misura, [&](const Recordset& rs, const QString& c) {
            const QVariant v = rs.Field(c);
            tag.setStrItemOPC(v.isNull() ? QString() : v.toString());
        });
        r.column(QStringLiteral("Min"), misura,
                 [&](const Recordset& rs, const QString& c) { tag.setMin(toDouble(required(rs, c))); });
        r.column(QStringLiteral("Max"), misura,
                 [&](const Recordset& rs, const QString& c) { tag.setMax(toDouble(required(rs, c))); });
        r.column(QStringLiteral("SMin"), misura,
                 [&](const Recordset& rs, const QString& c) { tag.setSMin(toDouble(required(rs, c))); });
        r.column(QStringLiteral("SMax"), misura,
                 [&](const Recordset& rs, const QString& c) { tag.setSMax(toDouble(required(rs, c))); });
        r.column(QStringLiteral("FunzioneK"), misura, [&](const Recordset& rs, const QString& c) {
            const QVariant v = rs.Field(c);
            tag.setFunzioneK(v.isNull() ? 0 : toInt32(v));
        });
        // The lambdas capture i by reference, and column calls them before returning, so each one
        // sees its own index from 1 to 3. A Null TagComp gives -1 and a Null ConstComp gives 0.
        for (qint16 i = 1; i <= 3; ++i)
            r.column(QStringLiteral("TagComp") + QString::number(i), misura,
                     [&](const Recordset& rs, const QString& c) {
                         const QVariant v = rs.Field(c);
                         tag.setTagComp(i, v.isNull() ? -1 : toInt32(v));
                     });
        for (qint16 i = 1; i <= 3; ++i)
            r.column(QStringLiteral("ConstComp") + QString::number(i), misura,
                     [&](const Recordset& rs, const QString& c) {
                         const QVariant v = rs.Field(c);
                         tag.setConstComp(i, v.isNull() ? 0.0 : toDouble(v));
                     });
        r.column(QStringLiteral("TCamp"), misura,
                 [&](const Recordset& rs, const QString& c) { tag.setTCamp(toInt32(required(rs, c))); });
    } else {
        try {
            // A virtual tag takes its parameters from AggiornaTagVirtuale instead of the OPC and
            // scaling columns; a failure there is recorded like a measurement column's.
            tag.AggiornaTagVirtuale();
        } catch (const AppError& e) {
            r.fail(QStringLiteral("parametri della Tag virtuale"), e, misura);
        }
    }
    // Set on every read, so a later complete row clears the mark again.
    tag.setIncompleteRow(r.measurementFailed());
    return r.result(tag);
}

void AggiornaTagRecord(Recordset& rs, Tag& tag) {
    if (const std::optional<AppError> e = LeggiTagRecord(rs, tag))
        showStandardError(QStringLiteral("AggiornaTagRecord"), *e);
}
