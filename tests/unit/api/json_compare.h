#pragma once

#include "core/utils/json.h"

#include <QTest>

// QCOMPARE cannot take Json: it converts to every type QTest knows, so the overloads clash.
#define QCOMPARE_JSON(actual, expected)                                                            \
    do {                                                                                           \
        const ::orvel::Json actualJson_ = (actual);                                                \
        const ::orvel::Json expectedJson_ = (expected);                                            \
        QVERIFY2(actualJson_ == expectedJson_,                                                     \
                 qPrintable(::orvel::dumpJson(actualJson_) + QStringLiteral(" != ") +              \
                            ::orvel::dumpJson(expectedJson_)));                                    \
    } while (false)
