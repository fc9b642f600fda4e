#pragma once
// The name of each value in every output format: snake_case, the same in CSV columns, JSON and
// GeoJSON members and GDAL attributes, so that a value is found by one name whatever the format.
namespace tsimport::field {

inline constexpr const char* kFile = "file";
inline constexpr const char* kKind =
    "kind";  // point or station, where both share one table; what a warning is about
inline constexpr const char* kName = "name";
inline constexpr const char* kCode = "code";
inline constexpr const char* kN = "n";
inline constexpr const char* kE = "e";
inline constexpr const char* kZ = "z";
inline constexpr const char* kInstrumentHeight = "instrument_height";
inline constexpr const char* kPressure = "pressure";
inline constexpr const char* kTemperature = "temperature";
inline constexpr const char* kStation = "station";
inline constexpr const char* kTarget = "target";
inline constexpr const char* kFirstAngle = "first_angle";
inline constexpr const char* kSecondAngle = "second_angle";
inline constexpr const char* kFirstDistance = "first_distance";
inline constexpr const char* kSecondDistance = "second_distance";
inline constexpr const char* kLine = "line";
inline constexpr const char* kMessage = "message";
// Positions computed from the observations, and the traverses they form.
inline constexpr const char* kSource = "source";  // file, computed or adjusted
inline constexpr const char* kReading = "reading";
inline constexpr const char* kTargetHeight = "target_height";
inline constexpr const char* kStations = "stations";
inline constexpr const char* kClosure = "closure";  // open, loop or link
inline constexpr const char* kLength = "length";
inline constexpr const char* kAngularMisclosure = "angular_misclosure";
inline constexpr const char* kMisclosureE = "misclosure_e";
inline constexpr const char* kMisclosureN = "misclosure_n";
inline constexpr const char* kMisclosureZ = "misclosure_z";
inline constexpr const char* kMisclosure = "misclosure";
inline constexpr const char* kPrecision = "precision";  // N of 1 : N
inline constexpr const char* kAdjusted = "adjusted";
inline constexpr const char* kFirstFrom = "first_from";  // file or observation
inline constexpr const char* kDifferenceE = "difference_e";
inline constexpr const char* kDifferenceN = "difference_n";
inline constexpr const char* kDifferenceZ = "difference_z";
// A closed traverse against its tolerances: the misclosure after the angular balance, what was
// allowed, and the observation that likely caused a misclosure beyond it.
inline constexpr const char* kBalancedMisclosureE = "balanced_misclosure_e";
inline constexpr const char* kBalancedMisclosureN = "balanced_misclosure_n";
inline constexpr const char* kBalancedMisclosure = "balanced_misclosure";
inline constexpr const char* kAngularTolerance = "angular_tolerance";
inline constexpr const char* kPrecisionTolerance = "precision_tolerance";  // N of 1 : N
inline constexpr const char* kWithinTolerance = "within_tolerance";
inline constexpr const char* kLikelyBlunder = "likely_blunder";
inline constexpr const char* kReciprocalLegs = "reciprocal_legs";  // height differences averaged
// Set-ups: each sight's orientation, the checks against known places, face left and face right.
inline constexpr const char* kSetUp = "set_up";             // the set-up's number in the file, from 1
inline constexpr const char* kOrientation = "orientation";  // bearing minus circle reading, degrees
inline constexpr const char* kDeviation = "deviation";      // from the set-up's mean, degrees
inline constexpr const char* kDeviationAcross = "deviation_across";  // the same, metres at the target
inline constexpr const char* kDistance = "distance";                 // between the two positions
inline constexpr const char* kWeight = "weight";  // share of the mean; 0 where the mean does not use it
inline constexpr const char* kMeanOrientation = "mean_orientation";
inline constexpr const char* kBeyondTolerance = "beyond_tolerance";
inline constexpr const char* kDifferenceHorizontal = "difference_horizontal";  // measured minus between
inline constexpr const char* kBothFaces = "both_faces";  // targets sighted in both faces
inline constexpr const char* kCollimation = "collimation";
inline constexpr const char* kIndexError = "index_error";
// The least-squares adjustment.
inline constexpr const char* kResidual = "residual";  // adjusted minus observed, in `unit`
inline constexpr const char* kUnit = "unit";          // arcsec or m
inline constexpr const char* kSigma = "sigma";        // a priori, in `unit`
inline constexpr const char* kRedundancy = "redundancy";
inline constexpr const char* kW = "w";
inline constexpr const char* kBlunder = "blunder";  // |w| beyond the critical value
inline constexpr const char* kSigmaE = "sigma_e";
inline constexpr const char* kSigmaN = "sigma_n";
inline constexpr const char* kSemiMajor = "semi_major";  // metres, as adjusted, not magnified
inline constexpr const char* kSemiMinor = "semi_minor";
inline constexpr const char* kBearing = "bearing";              // of the major axis, degrees from grid north
inline constexpr const char* kMagnification = "magnification";  // of the drawn ellipse

}  // namespace tsimport::field
