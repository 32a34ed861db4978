// BlankWidget: an inert placeholder.
#include "toolkit/wdgt_blank.h"

namespace kelpo::toolkit {

BlankWidgetPtr NewBlankWidget(const std::string& id) { return std::make_shared<BlankWidget>(id); }

}  // namespace kelpo::toolkit
