/*
 * Keeps the process-wide LibraryShares pointer, and falls back to a static instance with no
 * mounted shares while none is set.
 */
#include "library/LibraryShares.h"

namespace {
class NoShares final : public LibraryShares
{
public:
    QList<Share> mounted() const override { return {}; }
};

NoShares s_none;
LibraryShares *s_current = nullptr;
}  // namespace

LibraryShares &LibraryShares::current()
{
    return s_current ? *s_current : static_cast<LibraryShares &>(s_none);
}

void LibraryShares::set(LibraryShares *shares)
{
    s_current = shares;
}
