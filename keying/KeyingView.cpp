/*
 * Builds the hint from each trouble's reason in list order, empty without troubles.
 */
#include "KeyingView.h"

#include <QStringList>

namespace zarvo {

QString KeyingView::troubleHint() const
{
    QStringList lines;
    for (const KeyingTrouble& trouble : troubles)
        lines << trouble.reason;
    return lines.join(QLatin1Char('\n'));
}

} // namespace zarvo
