/*
 * Checks that GOwned passes its pointer to the release function named in its template exactly
 * once: when it goes out of scope, on reset, and after a move only from the new owner, and never
 * for null. Each release appends the handle's id to released, which init empties before every
 * test.
 */
#include "platform/GOwned.h"

#include <QTest>

#include <vector>

namespace {

struct Handle
{
    int id;
};
std::vector<int> released;

void releaseHandle(Handle *handle)
{
    released.push_back(handle->id);
}
void releaseAny(void *handle)
{
    released.push_back(static_cast<Handle *>(handle)->id);
}

}  // namespace

class TestGOwned : public QObject
{
    Q_OBJECT

private slots:
    void init() { released.clear(); }

    void releasesOnceWhenItGoes()
    {
        Handle a {1};
        {
            GOwned<Handle, releaseHandle> owned(&a);
            QVERIFY(released.empty());
        }
        QCOMPARE(released, std::vector<int> {1});
    }

    void nullIsNeverReleased()
    {
        {
            GOwned<Handle, releaseHandle> owned;
        }
        {
            GOwned<Handle, releaseHandle> owned(nullptr);
        }
        QVERIFY(released.empty());
    }

    void resetReleasesTheOldHandle()
    {
        Handle a {1}, b {2};
        GOwned<Handle, releaseHandle> owned(&a);
        owned.reset(&b);
        QCOMPARE(released, std::vector<int> {1});
        // reset() with no argument releases b and leaves the owner empty.
        owned.reset();
        QCOMPARE(released, (std::vector<int> {1, 2}));
    }

    // GLib's release functions take gpointer: a typed handle goes through as void*.
    void releaseTakingAnyPointer()
    {
        Handle a {7};
        {
            GOwned<Handle, releaseAny> owned(&a);
        }
        QCOMPARE(released, std::vector<int> {7});
    }

    void movedHandleIsReleasedByItsNewOwner()
    {
        Handle a {3};
        GOwned<Handle, releaseHandle> first(&a);
        {
            GOwned<Handle, releaseHandle> second(std::move(first));
            QVERIFY(released.empty());
        }
        // first, moved from, is still alive here, so the single release came from second.
        QCOMPARE(released, std::vector<int> {3});
    }
};

QTEST_APPLESS_MAIN(TestGOwned)
#include "tst_gowned.moc"
