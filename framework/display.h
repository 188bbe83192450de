// Opening the display: the toolkit's application object, made once for the process.
#pragma once

namespace framework {

// Makes the application object on the window system the environment names (argc and argv
// must live as long as the process). Where no display can be opened the toolkit would abort;
// instead one line on standard error says so, what was tried and how to run the program,
// and the process ends with statusWithoutDisplay.
void OpenDisplay(int& argc, char** argv, int statusWithoutDisplay);

} // namespace framework
