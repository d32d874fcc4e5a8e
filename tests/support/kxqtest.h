// Included before every test program's own code (tests/CMakeLists.txt).
//
// QTRY_VERIFY and QTRY_COMPARE give up after 5 s by default. On a loaded CI machine
// with a slow disk, a flash followed by a re-open (which writes every configuration
// file, each synced) took longer than that, although it takes 0.1 s here. The bound
// below is only a ceiling: a passing check still returns as soon as it holds, and
// checks that something does not happen wait with QTest::qWait, not with these.
#pragma once

#include <QtTest>

namespace kxtest {
constexpr int kTryTimeoutMs = 60000;
}

#undef QTRY_VERIFY
#undef QTRY_VERIFY2
#undef QTRY_COMPARE
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT((expr), kxtest::kTryTimeoutMs)
#define QTRY_VERIFY2(expr, messageExpression)                                                                          \
    QTRY_VERIFY2_WITH_TIMEOUT((expr), (messageExpression), kxtest::kTryTimeoutMs)
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT((expr), expected, kxtest::kTryTimeoutMs)
