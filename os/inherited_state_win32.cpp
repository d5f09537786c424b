// Nothing of the inherited state needs mending on Windows: a missing standard handle is never
// given to a file the process opens.

#include "os/inherited_state.h"

namespace os {

void mend_inherited_state() {}

}  // namespace os
