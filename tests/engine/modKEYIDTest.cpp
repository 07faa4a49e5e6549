// Node keys and their inverses.

#include <gtest/gtest.h>

#include "AppError.h"
#include "modKEYID.h"

namespace {

// Each case builds a key from an id and reads the id back from it. The cases include 0, the qint32
// maximum and a negative id.
TEST(KEYID, KeysAndInversesRoundTrip) {
    const struct {
        QString (*make)(qint32);
        qint32 (*read)(const QString&);
        qint32 id;
        const char* key;
    } cases[] = {
        {KeyID, IDKey, 7, "K7"},
        {KeyCat, IDKeyCat, 0, "Cat0"},
        {KeyPag, IDKeyPag, 3, "Pag3"},
        {KeyPagM, IDKeyPagM, 12, "PagM12"},
        {KeySche, IDKeySche, 2147483647, "Sche2147483647"},
        {KeyID, IDKey, -1, "K-1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.make(c.id), QString(c.key));
        EXPECT_EQ(c.read(c.key), c.id) << c.key;
    }
}

// The readers drop a fixed count of leading characters and parse the rest as a number. IDKeyPag on
// "PagM12" is left with "M12" and fails, while IDKeyCat accepts "Xyz9" as 9. A number past the
// qint32 range gives Overflow.
TEST(KEYID, InversesSkipAFixedPrefixAndFailOnTheRest) {
    const struct {
        qint32 (*read)(const QString&);
        const char* key;
        qint64 error;  // 0: no error
        qint32 id;
    } cases[] = {
        {IDKeyPag, "PagM12", AppError::TypeMismatch, 0},  // reads "M12"
        {IDKey, "Cat5", AppError::TypeMismatch, 0},
        {IDKey, "K", AppError::TypeMismatch, 0},
        {IDKey, "", AppError::TypeMismatch, 0},
        {IDKeyCat, "Xyz9", 0, 9},  // the prefix itself is not checked
        {IDKey, "K99999999999", AppError::Overflow, 0},
    };
    for (const auto& c : cases) {
        try {
            const qint32 id = c.read(c.key);
            // Getting here means nothing was thrown, so the case must expect no error.
            EXPECT_EQ(c.error, 0) << c.key;
            EXPECT_EQ(id, c.id) << c.key;
        } catch (const AppError& e) {
            EXPECT_EQ(e.Number(), c.error) << c.key;
        }
    }
}

}  // namespace
