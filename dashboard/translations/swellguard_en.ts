<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- The English plurals: without a translation Qt puts the number in for %n
     but does not choose between "poll" and "polls". -->
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>FeedHealth</name>
    <message numerus="yes">
        <source>%n poll(s) in a row</source>
        <translation>
            <numerusform>%n poll in a row</numerusform>
            <numerusform>%n polls in a row</numerusform>
        </translation>
    </message>
</context>
</TS>
