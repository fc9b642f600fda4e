#pragma once
// The order of coordinate fields in a file: one parser class per order, sharing one body.
#include <array>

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
  public:
    void Parse(Plugin::IGroundBasedImportTarget& target, Fields fields,
               Plugin::IDistanceConverter& converter) const final;

  protected:
    using Setter = void (Plugin::IGroundBasedImportTarget::*)(double);
    // The setter of each field, in the order of the fields.
    explicit CBaseCoordinateParser(const std::array<Setter, 3>& order) : m_order(order) {}

  private:
    std::array<Setter, 3> m_order;
};

// North, east, height.
class CNEZCoordinateParser final : public CBaseCoordinateParser {
  public:
    CNEZCoordinateParser()
        : CBaseCoordinateParser({&Plugin::IGroundBasedImportTarget::SetN,
                                 &Plugin::IGroundBasedImportTarget::SetE,
                                 &Plugin::IGroundBasedImportTarget::SetZ}) {}
};

// East, north, height.
class CENZCoordinateParser final : public CBaseCoordinateParser {
  public:
    CENZCoordinateParser()
        : CBaseCoordinateParser({&Plugin::IGroundBasedImportTarget::SetE,
                                 &Plugin::IGroundBasedImportTarget::SetN,
                                 &Plugin::IGroundBasedImportTarget::SetZ}) {}
};
