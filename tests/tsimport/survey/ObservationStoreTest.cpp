#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tsimport/survey/ObservationStore.h"
#include "tsimport/sys/Error.h"
#include "tsimport/sys/SystemText.h"

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

namespace {

using tsimport::CObservationStore;
using tsimport::SurveyObservation;

// Every field given and left out in turn, negative and huge numbers, an empty target, a long code,
// and now and then a target longer than a block, so that the held records fill memory, spill and
// come back across blocks of different sizes.
SurveyObservation Numbered(std::size_t n) {
    SurveyObservation o;
    if (n % 7 != 0) o.station = n / 3;
    o.target = n % 11 == 0 ? std::string() : "T" + std::to_string(n);
    if (n % 50'000 == 1) o.target.assign(CObservationStore::kMostInMemory / 3, 'x');
    if (n % 3 == 0) o.code = std::string(n % 200, 'c');
    if (n % 2 == 0) o.firstAngle = static_cast<double>(n) * 0.001;
    if (n % 4 != 1) o.secondAngle = -static_cast<double>(n);
    if (n % 5 != 2) o.firstDistance = 1e300 / static_cast<double>(n + 1);
    if (n % 6 == 0) o.secondDistance = 0.0;
    if (n % 9 != 4) o.line = static_cast<std::int64_t>(n) + (std::int64_t{1} << 40);
    return o;
}

void ExpectSame(const SurveyObservation& got, const SurveyObservation& want, std::size_t n) {
    ASSERT_EQ(got.station, want.station) << n;
    ASSERT_EQ(got.target, want.target) << n;
    ASSERT_EQ(got.code, want.code) << n;
    ASSERT_EQ(got.firstAngle, want.firstAngle) << n;
    ASSERT_EQ(got.secondAngle, want.secondAngle) << n;
    ASSERT_EQ(got.firstDistance, want.firstDistance) << n;
    ASSERT_EQ(got.secondDistance, want.secondDistance) << n;
    ASSERT_EQ(got.line, want.line) << n;
}

void ExpectHolds(const CObservationStore& store, std::size_t count) {
    ASSERT_EQ(store.Size(), count);
    std::size_t n = 0;
    store.ForEach([&](const SurveyObservation& o) {
        ExpectSame(o, Numbered(n), n);
        ++n;
    });
    EXPECT_EQ(n, count);
}

// Far more than stays in memory: what was spilled comes back whole and in order, before what is
// still held, as often as it is asked for, and a cleared store starts again from nothing.
TEST(ObservationStoreTest, WhatIsSpilledComesBackInOrderBeforeWhatIsHeld) {
    for (const std::size_t count :
         {std::size_t{0}, std::size_t{1}, std::size_t{1000}, std::size_t{400'000}}) {
        SCOPED_TRACE(count);
        CObservationStore store;
        for (std::size_t n = 0; n < count; ++n) store.Add(Numbered(n));
        ExpectHolds(store, count);
        ExpectHolds(store, count);
        store.Clear();
        EXPECT_TRUE(store.Empty());
        for (std::size_t n = 0; n < 3000; ++n) store.Add(Numbered(n));
        ExpectHolds(store, 3000);
    }
}

#ifndef _WIN32
// A spill that cannot be written (here the file size limit, as a full disk would) is an error with
// the system's reason and the status of output that cannot be written, never fewer observations.
TEST(ObservationStoreTest, ASpillThatCannotBeWrittenIsAnError) {
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = before;
    limit.rlim_cur = CObservationStore::kMostInMemory;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    std::optional<tsimport::CError> failure;
    {
        CObservationStore store;
        try {
            for (std::size_t n = 0; n < 1'000'000; ++n) store.Add(Numbered(n));
        } catch (const tsimport::CError& e) {
            failure = e;
        }
    }
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->Status(), tsimport::ExitStatus::Usage);
    EXPECT_NE(std::string(failure->what()).find("cannot write a temporary file in "), std::string::npos)
        << failure->what();
    EXPECT_NE(std::string(failure->what()).find(tsimport::sys::ErrorText(EFBIG)), std::string::npos)
        << failure->what();
}

TEST(ObservationStoreTest, ATemporaryFolderThatIsNotThereIsAnError) {
    const char* const old = std::getenv("TMPDIR");
    const std::string kept = old != nullptr ? old : "";
    setenv("TMPDIR", "/nonexistent/tsimport-test", 1);
    CObservationStore store;
    try {
        for (std::size_t n = 0; n < 1'000'000; ++n) store.Add(Numbered(n));
        ADD_FAILURE() << "no error";
    } catch (const tsimport::CError& e) {
        EXPECT_EQ(e.Status(), tsimport::ExitStatus::Usage);
        EXPECT_NE(std::string(e.what()).find("/nonexistent/tsimport-test"), std::string::npos) << e.what();
    }
    if (old != nullptr) {
        setenv("TMPDIR", kept.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
}
#endif

}  // namespace
