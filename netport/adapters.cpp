/*
 * Hands out the replaced provider's table while one is set, otherwise the platform's own.
 */
#include "netport/adapters.h"

namespace netport {
namespace {

AdapterProvider currentProvider = nullptr;

}  // namespace

AdapterTable CurrentAdapterTable() { return currentProvider ? currentProvider() : PlatformAdapterTable(); }

void SetAdapterProvider(AdapterProvider provider) { currentProvider = provider; }

}  // namespace netport
