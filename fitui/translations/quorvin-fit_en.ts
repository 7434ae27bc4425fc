<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>Failures</name>
    <message numerus="yes">
        <source>none of %n attempt(s) fit under the cap of %1; the smallest was %2</source>
        <translation>
            <numerusform>the one attempt did not fit under the cap of %1: it made %2</numerusform>
            <numerusform>none of %n attempts fit under the cap of %1; the smallest was %2</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>Texts</name>
    <message numerus="yes">
        <source>%n audio track(s) at %1 kbit/s %2</source>
        <translation>
            <numerusform>%n audio track at %1 kbit/s %2</numerusform>
            <numerusform>%n audio tracks at %1 kbit/s %2</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n audio track(s) copied</source>
        <translation>
            <numerusform>%n audio track copied</numerusform>
            <numerusform>%n audio tracks copied</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n subtitle track(s)</source>
        <translation>
            <numerusform>%n subtitle track</numerusform>
            <numerusform>%n subtitle tracks</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n attachment(s)</source>
        <translation>
            <numerusform>%n attachment</numerusform>
            <numerusform>%n attachments</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n stream(s) the container cannot hold</source>
        <translation>
            <numerusform>%n stream the container cannot hold</numerusform>
            <numerusform>%n streams the container cannot hold</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>quorvin::fitui::FitWindow</name>
    <message numerus="yes">
        <source>Quorvin Fit – encoding, %n file(s) done</source>
        <translation>
            <numerusform>Quorvin Fit – encoding, %n file done</numerusform>
            <numerusform>Quorvin Fit – encoding, %n files done</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Quorvin Fit – %n file(s) done, %1 failed</source>
        <translation>
            <numerusform>Quorvin Fit – %n file done, %1 failed</numerusform>
            <numerusform>Quorvin Fit – %n files done, %1 failed</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Quorvin Fit – %n file(s) done</source>
        <translation>
            <numerusform>Quorvin Fit – %n file done</numerusform>
            <numerusform>Quorvin Fit – %n files done</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n output file(s) exist already. Replace them?</source>
        <translation>
            <numerusform>%n output file exists already. Replace it?</numerusform>
            <numerusform>%n output files exist already. Replace them?</numerusform>
        </translation>
    </message>
</context>
</TS>
