#pragma once
// Opening a web address or a new mail through the desktop's URL handlers.

#include <QString>

#include "KvUtility.h"

class KVUTIL_EXPORT EMail {
public:
    // Opens Web with the desktop's default program for it (an address without a scheme is taken as
    // http). Whether that succeeds is not reported.
    static void GotoWeb(const QString& Web);
    // Opens the user's mail program with a new message to the address.
    static void SendEmail(const QString& EMail);
};
