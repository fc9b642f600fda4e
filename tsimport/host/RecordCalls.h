#pragma once
// The calls by which the plug-in hands the host the records of a file, each with the type of its
// one argument: one list for the targets that stand between the plug-in and the survey and pass
// every record on. X(Method, Type) is expanded once for each.
#include <cstdint>

#include "platform/WideChar.h"

#define TS_RECORD_CALLS(X)                    \
    X(AddPoint, const platform::WChar*)       \
    X(SetN, double)                           \
    X(SetE, double)                           \
    X(SetZ, double)                           \
    X(SetCode, const platform::WChar*)        \
    X(AddStation, const platform::WChar*)     \
    X(SetInstrumentHeight, double)            \
    X(AddObservation, const platform::WChar*) \
    X(SetPressure, double)                    \
    X(SetTemperature, double)                 \
    X(SetFirstAngle, double)                  \
    X(SetSecondAngle, double)                 \
    X(SetFirstDistance, double)               \
    X(SetSecondDistance, double)

// The calls that tell where the import is, with the same form.
#define TS_PROGRESS_CALLS(X)               \
    X(SetCurrentLine, std::int32_t)        \
    X(ReportError, const platform::WChar*) \
    X(SetProgress, float)
