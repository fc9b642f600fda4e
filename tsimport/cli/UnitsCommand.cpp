// units: the settings page as the plug-in fills it.
#include "tsimport/cli/Commands.h"

namespace tsimport {

ExitStatus UnitsCommand(Plugin::IGroundBasedMIP& plugin, const Options& options, CPropertyList& page) {
    plugin.GetPropertyListViewController()->Attach(&page);
    WriteOutput(options, DescribePage(page));
    return ExitStatus::Success;
}

}  // namespace tsimport
