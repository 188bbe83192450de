// Process entry: the application object's start-up and exit.
#include "app/main_app.h"
#include "platform/process_limits.h"

int main(int argc, char** argv)
{
    // Deep trees and the scanner's read-ahead need more descriptors than a session's default.
    platform::RaiseOpenFileLimit();
    return TheApp().Run(argc, argv);
}
