#include "tsimport/host/GuardedTarget.h"

#include "tsimport/host/RecordCalls.h"

namespace tsimport {

Plugin::IUnitConverterFactory* CGuardedTarget::GetUnitConverterFactory() {
    Plugin::IUnitConverterFactory* factory = nullptr;
    Guard([&] { factory = m_inner.GetUnitConverterFactory(); });
    return factory;
}

// Every other call only passes through the guard.
#define TS_GUARD(Method, Type)                 \
    void CGuardedTarget::Method(Type value) {  \
        Guard([&] { m_inner.Method(value); }); \
    }
TS_GUARD(BeginFile, const platform::WChar*)
TS_PROGRESS_CALLS(TS_GUARD)
TS_RECORD_CALLS(TS_GUARD)
#undef TS_GUARD

}  // namespace tsimport
