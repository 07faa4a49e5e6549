#pragma once
// A named data command of the data component: its source on one connection, its lock and its
// number of positional parameters, and the one shared recordset that executing it opens.

#include <QString>
#include <QVariantList>

#include "Recordset.h"

class Connection;

class Command {
public:
    Command(QString name, Connection& connection, SourceKind kind, QString source, LockType lock,
            int parameterCount = 0, bool returnsRows = true);
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    const QString& Name() const { return name_; }
    int ParameterCount() const { return parameterCount_; }
    bool ReturnsRows() const { return returnsRows_; }

    // Runs the command with its parameters: a command that returns rows (re)opens its recordset;
    // another runs its statement. A wrong number of parameters fails (DbError::InvalidArgument).
    void Execute(const QVariantList& parameters = {});
    Recordset& recordset() { return recordset_; }

private:
    QString name_;
    Connection& connection_;
    int parameterCount_;
    bool returnsRows_;
    Recordset recordset_;
};
