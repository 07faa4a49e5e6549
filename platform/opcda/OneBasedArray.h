#pragma once
// An array indexed from 1 to Count(), the way OPC Automation hands arrays to its clients
// (DataChange, SetActive, Remove). Index 0 and indexes past Count() are out of range.

#include <QVector>

#include "AppError.h"

template <typename T>
class OneBasedArray {
public:
    OneBasedArray() = default;
    explicit OneBasedArray(qint32 count) : data_(count) {}
    OneBasedArray(std::initializer_list<T> items) : data_(items) {}

    qint32 Count() const { return static_cast<qint32>(data_.size()); }
    qint32 LBound() const { return 1; }
    qint32 UBound() const { return Count(); }

    // Element i, 1 <= i <= Count(); anything else is "subscript out of range".
    const T& operator[](qint32 i) const { return data_.at(check(i)); }
    T& operator[](qint32 i) { return data_[check(i)]; }

    void append(const T& v) { data_.append(v); }
    void reserve(qint32 n) { data_.reserve(n); }
    void resize(qint32 n) { data_.resize(n); }
    const QVector<T>& values() const { return data_; }

private:
    qsizetype check(qint32 i) const {
        if (i < 1 || i > Count()) throw AppError(AppError::SubscriptOutOfRange, QStringLiteral("Indice non compreso nell'intervallo"));
        return i - 1;
    }
    QVector<T> data_;
};
