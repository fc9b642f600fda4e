#include "tsimport/coordinates/Atmosphere.h"

namespace tsimport::coordinates {

namespace {

constexpr double kZeroCelsius = 273.15;  // K

// Of standard air (0 °C, 1013.25 hPa, 0.03 % CO₂) for a carrier of `micrometres`.
constexpr double GroupRefractivity(double micrometres) {
    const double square = micrometres * micrometres;
    return 287.6155 + 4.88660 / square + 0.06800 / (square * square);
}

}  // namespace

double Refractivity(double hectopascals, double celsius) {
    return GroupRefractivity(kCarrier) * (kZeroCelsius / kReferencePressure) * hectopascals /
           (kZeroCelsius + celsius);
}

double AtmosphericPpm(double hectopascals, double celsius) {
    return Refractivity(kReferencePressure, kReferenceTemperature) - Refractivity(hectopascals, celsius);
}

}  // namespace tsimport::coordinates
