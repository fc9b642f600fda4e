#include <gtest/gtest.h>

#include <cerrno>

#include "platform/BStr.h"
#include "platform/SystemError.h"
#include "platform/Utf8.h"

namespace {

TEST(OleString, LengthPrefixedAndTerminated) {
    platform::CBStr text(SysAllocString(TS_TEXT("Psi")));
    ASSERT_NE(text.Get(), nullptr);
    EXPECT_EQ(SysStringLen(text.Get()), 3u);
    EXPECT_EQ(text.Get()[3], 0);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    SysFreeString(nullptr);
}

TEST(SystemError, ThreeForms) {
    try {
        platform::ThrowSystemError(platform::kFail);
    } catch (const platform::CSystemError& e) {
        EXPECT_EQ(static_cast<std::uint32_t>(e.Code()), 0x80004005u);
    }
    try {
        platform::ThrowOutOfMemory();
    } catch (const platform::CSystemError& e) {
        EXPECT_EQ(static_cast<std::uint32_t>(e.Code()), 0x8007000Eu);
    }
#ifdef _WIN32
    SetLastError(0x12345);
#else
    errno = 0x12345;
#endif
    try {
        platform::ThrowLastError();
    } catch (const platform::CSystemError& e) {
        EXPECT_EQ(static_cast<std::uint32_t>(e.Code()), 0x80072345u);
    }
    EXPECT_EQ(platform::HResultFromOsError(0), 0);
    EXPECT_EQ(platform::HResultFromOsError(-7), -7);
}

TEST(Utf8, RoundTripAndReplacement) {
    const std::string text = "Ошибка 𝄞 NEН";
    EXPECT_EQ(platform::ToUtf8(platform::FromUtf8(text)), text);
    EXPECT_EQ(platform::FromUtf8("\xFF"
                                 "a"),
              (platform::WString{0xFFFD, u'a'}));
    EXPECT_EQ(platform::ToUtf8(platform::WString{0xD800}), "\xEF\xBF\xBD");
}

}  // namespace
