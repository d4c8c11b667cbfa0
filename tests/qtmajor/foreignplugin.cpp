// A plug-in as if built against the other Qt major: it has the entry points
// under their names and needs that Qt's Core (a stand-in), so a host that
// loaded it unchecked would take it for its own.
extern "C" int userctrlFakeQtCore();

extern "C" {

void *UserCtrlCreate()
{
    userctrlFakeQtCore();
    return nullptr;
}

void UserCtrlDelete(void *) {}

} // extern "C"
