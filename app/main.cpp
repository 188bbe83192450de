// Process entry: the application object's start-up and exit.
#include "app/main_app.h"

int main(int argc, char** argv)
{
    return TheApp().Run(argc, argv);
}
