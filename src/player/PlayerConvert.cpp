#include "player/PlayerConvert.h"

namespace PlayerConvert {

namespace {
std::function<void(const QUrl &)> &route()
{
    static std::function<void(const QUrl &)> current;
    return current;
}
}  // namespace

void setRoute(std::function<void(const QUrl &)> next)
{
    route() = std::move(next);
}

bool available()
{
    return bool(route());
}

void send(const QUrl &url)
{
    if (route())
        route()(url);
}

}  // namespace PlayerConvert
