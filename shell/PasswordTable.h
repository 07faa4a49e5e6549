#pragma once
// The first row of table Password, where the program password is stored. The login windows use
// it through this interface; the configuration's data component provides the real one.
#include <QString>
#include <optional>

class PasswordTable {
public:
    virtual ~PasswordTable() = default;
    // The stored value of the first row; nullopt when it is Null. Throws AppError when the table
    // cannot be read or holds no row.
    virtual std::optional<QString> read() = 0;
    // Replaces the stored value of the first row. Throws AppError on failure.
    virtual void write(const QString& stored) = 0;
};
