// The catalogue's trace category ("catalogue"), off by default: enable with
// QT_LOGGING_RULES="catalogue=true".
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcCatalogue)
