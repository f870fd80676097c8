pragma Foo: Bar
import QtQuick
Item {}
