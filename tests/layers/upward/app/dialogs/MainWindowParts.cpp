// A dialog that drives the main window's timers and labels itself.
void Pause(THVMainForm* form) {
    form->GesStatTimer->SetEnabled(false);
    // What StatLabel3 shows is said in a comment only.
    forms::Forms().Labels().label3->clear();
    models::MainStatusTimer()->SetEnabled(true);
    models::Environment().StopMainTimers(models::LogOnAndStatus);
}
