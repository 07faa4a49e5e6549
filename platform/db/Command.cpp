/*
 * Executes a named command: after checking the parameter count, a statement that returns no rows
 * goes straight to the connection, and one that does reopens the command's own recordset with the
 * new parameters, so its rows stay readable through recordset() until the next run.
 */
#include "Command.h"

#include "AppError.h"
#include "Connection.h"
#include "DbError.h"

Command::Command(QString name, Connection& connection, SourceKind kind, QString source, LockType lock,
                 int parameterCount, bool returnsRows)
    : name_(std::move(name)),
      connection_(connection),
      parameterCount_(parameterCount),
      returnsRows_(returnsRows),
      recordset_(QStringLiteral("rs") + name_) {
    recordset_.setSource(connection, kind, source, lock);
}

void Command::Execute(const QVariantList& parameters) {
    if (parameters.size() != parameterCount_)
        throw AppError(
            DbError::InvalidArgument,
            QStringLiteral("Il comando %1 richiede %2 parametri.").arg(name_).arg(parameterCount_));
    if (!returnsRows_) {
        // Only the recordset's source text is used here; the recordset itself is neither opened
        // nor changed.
        connection_.Execute(recordset_.Source(), parameters);
        return;
    }
    recordset_.Close();
    recordset_.setParameters(parameters);
    recordset_.Open();
}
