<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>CompressRun</name>
    <message numerus="yes">
        <source>warning: %n file(s) already below the output folder left out</source>
        <translation>
            <numerusform>warning: %n file already below the output folder left out</numerusform>
            <numerusform>warning: %n files already below the output folder left out</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>OutcomeText</name>
    <message numerus="yes">
        <source>damaged data read through (%n warning(s))</source>
        <translation>
            <numerusform>damaged data read through (%n warning)</numerusform>
            <numerusform>damaged data read through (%n warnings)</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>RunSummary</name>
    <message numerus="yes">
        <source>%n file(s)</source>
        <translation>
            <numerusform>%n file</numerusform>
            <numerusform>%n files</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n failed</source>
        <translation>
            <numerusform>%n failed</numerusform>
            <numerusform>%n failed</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n kept (not smaller)</source>
        <translation>
            <numerusform>%n kept (not smaller)</numerusform>
            <numerusform>%n kept (not smaller)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n already done</source>
        <translation>
            <numerusform>%n already done</numerusform>
            <numerusform>%n already done</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n kept (gain below %1 %)</source>
        <translation>
            <numerusform>%n kept (gain below %1 %)</numerusform>
            <numerusform>%n kept (gain below %1 %)</numerusform>
        </translation>
    </message>
</context>
</TS>
