#pragma once
// The order of coordinate fields in a file: one stateless parser class per order.
#include "import/Tokenizer.h"
#include "sdk/HostInterfaces.h"

class ICoordinateParser {
  public:
    virtual ~ICoordinateParser() = default;
    // Sets the present, non-empty coordinates of up to three fields on the latest point or station.
    virtual void Parse(Plugin::IGroundBasedImportTarget& target, Fields fields,
                       Plugin::IDistanceConverter& converter) const = 0;
};

class CBaseCoordinateParser : public ICoordinateParser {
  protected:
    static void ParseN(Plugin::IGroundBasedImportTarget& target, const CField& field,
                       Plugin::IDistanceConverter& converter);
    static void ParseE(Plugin::IGroundBasedImportTarget& target, const CField& field,
                       Plugin::IDistanceConverter& converter);
    static void ParseZ(Plugin::IGroundBasedImportTarget& target, const CField& field,
                       Plugin::IDistanceConverter& converter);
};

// North, east, height.
class CNEZCoordinateParser : public CBaseCoordinateParser {
  public:
    void Parse(Plugin::IGroundBasedImportTarget& target, Fields fields,
               Plugin::IDistanceConverter& converter) const override;
};

// East, north, height.
class CENZCoordinateParser : public CBaseCoordinateParser {
  public:
    void Parse(Plugin::IGroundBasedImportTarget& target, Fields fields,
               Plugin::IDistanceConverter& converter) const override;
};
