// Stands in for the Qt Core library of the other Qt major. Only its name
// matters: a library built against that Qt lists it among the libraries it
// needs.
extern "C" int userctrlFakeQtCore()
{
    return 0;
}
