#pragma once

#include <QString>

#include <functional>

// `path` when it is free, else "name 2.ext", "name 3.ext"… beside it: the one way
// outputs and downloads are named when the name they want is taken.
QString freeName(const QString &path, const std::function<bool(const QString &)> &taken);
