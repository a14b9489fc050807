// camloom-box: inspect and edit Camloom's settings boxes.
#include "boxcommand.h"

#include <QCoreApplication>
#include <QStringList>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    return camloom::BoxCommand::run(arguments);
}
