// Linked into every suite that has the web client: no test leaves this machine. Clients built by
// any test talk to a closed loopback port unless the test points them at its own service, and the
// transport refuses every host outside 127.0.0.0/8 whatever a test or a reply asks for.
#include "common/OfflineGuard.h"
#include "online/WebServiceAddress.h"

namespace
{
const bool offline = []
{
    ovlin::online::setLoopbackOnly(true);
    setWebServiceBase(offlineServiceBase);
    return true;
}();
} // namespace
