#pragma once
// The first velocity correction of an electronic distance: light travels slower in denser air, so
// a distance measured as if in the instrument's reference atmosphere is too long or too short by
// the difference in refractivity. Group refractivity of standard air after Barrel and Sears, as the
// IAG resolution of 1999 gives it, for dry air at the station's pressure and temperature; the
// reference atmosphere is 1013.25 hPa and 12 °C, and the carrier a red laser of 0.658 µm.
namespace tsimport::coordinates {

inline constexpr double kReferencePressure = 1013.25;  // hPa
inline constexpr double kReferenceTemperature = 12.0;  // °C
inline constexpr double kCarrier = 0.658;              // µm
inline constexpr double kHectopascalsPerMmHg = 1.33322387415;

// The refractivity (n − 1) · 10⁶ of dry air at `hectopascals` and `celsius`.
double Refractivity(double hectopascals, double celsius);

// What a raw distance gains, in parts per million, measured at `hectopascals` and `celsius`.
double AtmosphericPpm(double hectopascals, double celsius);

// How the correction is made, in the words the outputs give.
inline constexpr const char* kAtmosphereSource =
    "Barrel-Sears group refractivity (IAG 1999), dry air, 0.658 um, reference 1013.25 hPa 12 C";

}  // namespace tsimport::coordinates
