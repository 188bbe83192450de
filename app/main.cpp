// Process entry: the application object's start-up and exit.
int main()
{
    return 0;
}
