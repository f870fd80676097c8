#pragma once

#include "shares/ServerDraft.h"

#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

// The editor's model lives with the store below; its form reaches it under its own name.
struct ServerDraftType
{
    Q_GADGET
    QML_FOREIGN(ServerDraft)
    QML_NAMED_ELEMENT(ServerDraft)
    QML_UNCREATABLE("made by NetworkServerEditor")
};
