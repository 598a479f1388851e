<?xml version="1.0" encoding="UTF-8"?>

<pluginState version="1" plugType="6" plugName="Ovlin EQ">
  <meta name="SampleEQ"/>
  <params>
    <intPlugEnabled value="1.0" normalised="1.0" beatQuant="0" pitchQuant="1" qKey="0"
                    rangeStart="0.0" rangeEnd="1.0" enabled="1" inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </intPlugEnabled>
    <Gain value="0.0" normalised="0.7220008373260498" beatQuant="0" pitchQuant="1"
          qKey="0" rangeStart="-100.0" rangeEnd="12.0" enabled="1" inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </Gain>
    <Mix value="80.0" normalised="0.800000011920929" beatQuant="0" pitchQuant="1"
         qKey="0" rangeStart="0.0" rangeEnd="100.0" enabled="1" inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </Mix>
    <Live value="0.0" normalised="0.0" beatQuant="0" pitchQuant="1" qKey="0"
          rangeStart="0.0" rangeEnd="1.0" enabled="1" inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </Live>
    <PostGain value="-3.25" normalised="0.3645833432674408" beatQuant="0" pitchQuant="1"
              qKey="0" rangeStart="-12.0" rangeEnd="12.0" enabled="1" inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </PostGain>
    <Freq1 value="120.0" normalised="0.2272124886512756" beatQuant="0" pitchQuant="1"
           qKey="0" rangeStart="20.0" rangeEnd="20000.0" enabled="1" inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0">
        <mapping status="177" data1="74" data2="0" fine="0"/>
      </midiLearn>
    </Freq1>
    <Res1 value="-7.5" normalised="0.34375" beatQuant="0" pitchQuant="1"
          qKey="0" rangeStart="-24.0" rangeEnd="24.0" enabled="1" inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </Res1>
    <Drive1 value="40.0" normalised="0.4000000059604645" beatQuant="0" pitchQuant="1"
            qKey="0" rangeStart="0.0" rangeEnd="100.0" enabled="1" inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </Drive1>
    <Slope1 value="24.0" normalised="0.1428571492433548" beatQuant="0" pitchQuant="1"
            qKey="0" rangeStart="12.0" rangeEnd="96.0" enabled="1" inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </Slope1>
    <Freq2 value="45.5" normalised="0.1245967596769333" beatQuant="0" pitchQuant="1"
           qKey="0" rangeStart="20.0" rangeEnd="20000.0" enabled="1" inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </Freq2>
    <Res2 value="1.25" normalised="0.408051997423172" beatQuant="0" pitchQuant="1"
          qKey="0" rangeStart="0.009999999776482582" rangeEnd="10.0" enabled="1"
          inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </Res2>
    <Drive2 value="0.25" normalised="0.5052083134651184" beatQuant="0" pitchQuant="1"
            qKey="0" rangeStart="-24.0" rangeEnd="24.0" enabled="1" inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </Drive2>
    <Slope2 value="36.0" normalised="0.2857142984867096" beatQuant="0" pitchQuant="1"
            qKey="0" rangeStart="12.0" rangeEnd="96.0" enabled="1" inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </Slope2>
    <Freq3 value="8000.0" normalised="0.872793436050415" beatQuant="0" pitchQuant="1"
           qKey="0" rangeStart="20.0" rangeEnd="20000.0" enabled="1" inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </Freq3>
    <Res3 value="0.5" normalised="0.2738341093063354" beatQuant="0" pitchQuant="1"
          qKey="0" rangeStart="0.009999999776482582" rangeEnd="10.0" enabled="1"
          inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </Res3>
    <Drive3 value="0.75" normalised="0.007499999832361937" beatQuant="0"
            pitchQuant="1" qKey="0" rangeStart="0.0" rangeEnd="100.0" enabled="1"
            inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </Drive3>
    <Slope3 value="48.0" normalised="1.0" beatQuant="0" pitchQuant="1" qKey="0"
            rangeStart="12.0" rangeEnd="48.0" enabled="1" inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </Slope3>
    <Freq4 value="27.60000038146973" normalised="0.07216228544712067" beatQuant="0"
           pitchQuant="1" qKey="0" rangeStart="20.0" rangeEnd="20000.0"
           enabled="1" inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </Freq4>
    <Res4 value="4.0" normalised="0.5833333134651184" beatQuant="0" pitchQuant="1"
          qKey="0" rangeStart="-24.0" rangeEnd="24.0" enabled="1" inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </Res4>
    <Drive4 value="0.5" normalised="0.004999999888241291" beatQuant="0" pitchQuant="1"
            qKey="0" rangeStart="0.0" rangeEnd="100.0" enabled="1" inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </Drive4>
    <Slope4 value="12.0" normalised="0.0" beatQuant="0" pitchQuant="1" qKey="0"
            rangeStart="12.0" rangeEnd="96.0" enabled="1" inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </Slope4>
    <Freq5 value="2500.0" normalised="0.6907853484153748" beatQuant="0"
           pitchQuant="1" qKey="0" rangeStart="20.0" rangeEnd="20000.0"
           enabled="1" inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </Freq5>
    <Res5 value="3.0" normalised="0.5955689549446106" beatQuant="0" pitchQuant="1"
          qKey="0" rangeStart="0.009999999776482582" rangeEnd="10.0" enabled="1"
          inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </Res5>
    <Drive5 value="0.300000011920929" normalised="0.003000000026077032" beatQuant="0"
            pitchQuant="1" qKey="0" rangeStart="0.0" rangeEnd="100.0" enabled="1"
            inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </Drive5>
    <Slope5 value="24.0" normalised="0.1428571492433548" beatQuant="0" pitchQuant="1"
            qKey="0" rangeStart="12.0" rangeEnd="96.0" enabled="1" inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </Slope5>
    <Freq6 value="6000.0" normalised="0.8298348188400269" beatQuant="0"
           pitchQuant="1" qKey="0" rangeStart="20.0" rangeEnd="20000.0"
           enabled="1" inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </Freq6>
    <Res6 value="3.5" normalised="0.5729166865348816" beatQuant="0" pitchQuant="1"
          qKey="0" rangeStart="-24.0" rangeEnd="24.0" enabled="1" inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </Res6>
    <Drive6 value="60.0" normalised="0.6000000238418579" beatQuant="0" pitchQuant="1"
            qKey="0" rangeStart="0.0" rangeEnd="100.0" enabled="1" inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </Drive6>
    <Slope6 value="12.0" normalised="0.0" beatQuant="0" pitchQuant="1" qKey="0"
            rangeStart="12.0" rangeEnd="96.0" enabled="1" inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </Slope6>
    <Freq7 value="800.0" normalised="0.5" beatQuant="0" pitchQuant="1" qKey="0"
           rangeStart="20.0" rangeEnd="20000.0" enabled="1" inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </Freq7>
    <Res7 value="2.0" normalised="0.5416666865348816" beatQuant="0" pitchQuant="1"
          qKey="0" rangeStart="-24.0" rangeEnd="24.0" enabled="1" inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </Res7>
    <Drive7 value="0.5" normalised="0.004999999888241291" beatQuant="0" pitchQuant="1"
            qKey="0" rangeStart="0.0" rangeEnd="100.0" enabled="1" inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </Drive7>
    <Slope7 value="12.0" normalised="0.0" beatQuant="0" pitchQuant="1" qKey="0"
            rangeStart="12.0" rangeEnd="96.0" enabled="1" inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </Slope7>
    <Freq8 value="800.0" normalised="0.5" beatQuant="0" pitchQuant="1" qKey="0"
           rangeStart="20.0" rangeEnd="20000.0" enabled="1" inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </Freq8>
    <Res8 value="2.0" normalised="0.5416666865348816" beatQuant="0" pitchQuant="1"
          qKey="0" rangeStart="-24.0" rangeEnd="24.0" enabled="1" inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </Res8>
    <Drive8 value="0.5" normalised="0.004999999888241291" beatQuant="0" pitchQuant="1"
            qKey="0" rangeStart="0.0" rangeEnd="100.0" enabled="1" inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </Drive8>
    <Slope8 value="12.0" normalised="0.0" beatQuant="0" pitchQuant="1" qKey="0"
            rangeStart="12.0" rangeEnd="96.0" enabled="1" inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </Slope8>
    <Freq9 value="800.0" normalised="0.5" beatQuant="0" pitchQuant="1" qKey="0"
           rangeStart="20.0" rangeEnd="20000.0" enabled="1" inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </Freq9>
    <Res9 value="2.0" normalised="0.5416666865348816" beatQuant="0" pitchQuant="1"
          qKey="0" rangeStart="-24.0" rangeEnd="24.0" enabled="1" inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </Res9>
    <Drive9 value="0.5" normalised="0.004999999888241291" beatQuant="0" pitchQuant="1"
            qKey="0" rangeStart="0.0" rangeEnd="100.0" enabled="1" inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </Drive9>
    <Slope9 value="12.0" normalised="0.0" beatQuant="0" pitchQuant="1" qKey="0"
            rangeStart="12.0" rangeEnd="96.0" enabled="1" inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </Slope9>
    <Freq10 value="800.0" normalised="0.5" beatQuant="0" pitchQuant="1" qKey="0"
            rangeStart="20.0" rangeEnd="20000.0" enabled="1" inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </Freq10>
    <Res10 value="2.0" normalised="0.5416666865348816" beatQuant="0" pitchQuant="1"
           qKey="0" rangeStart="-24.0" rangeEnd="24.0" enabled="1" inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </Res10>
    <Drive10 value="0.5" normalised="0.004999999888241291" beatQuant="0" pitchQuant="1"
             qKey="0" rangeStart="0.0" rangeEnd="100.0" enabled="1" inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </Drive10>
    <Slope10 value="12.0" normalised="0.0" beatQuant="0" pitchQuant="1" qKey="0"
             rangeStart="12.0" rangeEnd="96.0" enabled="1" inverted="0">
      <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
    </Slope10>
  </params>
  <taps>
    <in>
      <Volume value="0.0" normalised="0.8077844977378845" beatQuant="0" pitchQuant="1"
              qKey="0" rangeStart="-80.0" rangeEnd="6.0" enabled="1" inverted="0">
        <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
      </Volume>
      <Pan value="0.0" normalised="0.5" beatQuant="0" pitchQuant="1" qKey="0"
           rangeStart="-1.0" rangeEnd="1.0" enabled="1" inverted="0">
        <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
      </Pan>
      <Mute value="0.0" normalised="0.0" beatQuant="0" pitchQuant="1" qKey="0"
            rangeStart="0.0" rangeEnd="1.0" enabled="1" inverted="0">
        <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
      </Mute>
      <Solo value="0.0" normalised="0.0" beatQuant="0" pitchQuant="1" qKey="0"
            rangeStart="0.0" rangeEnd="1.0" enabled="1" inverted="0">
        <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
      </Solo>
    </in>
    <out>
      <Volume value="0.0" normalised="0.8077844977378845" beatQuant="0" pitchQuant="1"
              qKey="0" rangeStart="-80.0" rangeEnd="6.0" enabled="1" inverted="0">
        <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
      </Volume>
      <Pan value="0.0" normalised="0.5" beatQuant="0" pitchQuant="1" qKey="0"
           rangeStart="-1.0" rangeEnd="1.0" enabled="1" inverted="0">
        <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
      </Pan>
      <Mute value="0.0" normalised="0.0" beatQuant="0" pitchQuant="1" qKey="0"
            rangeStart="0.0" rangeEnd="1.0" enabled="1" inverted="0">
        <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
      </Mute>
      <Solo value="0.0" normalised="0.0" beatQuant="0" pitchQuant="1" qKey="0"
            rangeStart="0.0" rangeEnd="1.0" enabled="1" inverted="0">
        <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
      </Solo>
    </out>
  </taps>
  <scene enabled0="1" set0="1" filterType0="5" topology0="13" use_L0="1"
         use_R0="1" enabled1="1" set1="1" filterType1="2" topology1="6"
         use_L1="1" use_R1="1" enabled2="1" set2="1" filterType2="1" topology2="11"
         use_L2="1" use_R2="0" enabled3="1" set3="1" filterType3="7" topology3="13"
         use_L3="1" use_R3="1" enabled4="0" set4="1" filterType4="3" topology4="1"
         use_L4="1" use_R4="1" enabled5="1" set5="1" filterType5="6" topology5="13"
         use_L5="0" use_R5="1" enabled6="0" set6="0" filterType6="7" topology6="13"
         use_L6="1" use_R6="1" enabled7="0" set7="0" filterType7="7" topology7="13"
         use_L7="1" use_R7="1" enabled8="0" set8="0" filterType8="7" topology8="13"
         use_L8="1" use_R8="1" enabled9="0" set9="0" filterType9="7" topology9="13"
         use_L9="1" use_R9="1" useLimiter="1" limThreshold="-6.0" limAtt="100.0"
         limRel="10000.0"/>
  <mod0 type="0" enabled="1" builtIn="0" colour="4294967040" name="">
    <params>
      <Sync value="0.0" normalised="0.0" beatQuant="0" pitchQuant="1" qKey="0"
            rangeStart="0.0" rangeEnd="1.0" enabled="1" inverted="0">
        <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
      </Sync>
      <Range value="0.0" normalised="0.0" beatQuant="0" pitchQuant="1" qKey="0"
             rangeStart="0.0" rangeEnd="1.0" enabled="1" inverted="0">
        <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
      </Range>
      <LoopMode value="1.0" normalised="1.0" beatQuant="0" pitchQuant="1" qKey="0"
                rangeStart="0.0" rangeEnd="1.0" enabled="1" inverted="0">
        <midiLearn keyCode="0" keyModifiers="0" keyCharacter="0"/>
      </LoopMode>
    </params>
  </mod0>
</pluginState>
